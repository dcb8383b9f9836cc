// The game that both front ends show: its rules as tables of cases, and the
// computer opponent's levels measured over whole games judged by memoria.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <cstdio>
#include <thread>
#include <vector>

#include "exchange.h"
#include "deck.h"
#include "answers.h"
#include "engine.h"
#include "game.h"
#include "opponent.h"
#include "saved.h"
#include "scratch.h"
#include "text.h"

namespace {

// A game on the unshuffled deal, where places 2k and 2k + 1 hold a pair,
// for these players.
game table_for(const std::vector<computer_level> &levels)
{
	game g;
	g.players.clear();
	for (const computer_level level : levels)
		g.players.push_back({"", level, 0});
	return g;
}

request move_of(int first, int second)
{
	request r;
	r.what = action::move;
	r.first = first;
	r.second = second;
	return r;
}

// Plays a move that the engine allows with the verdict given.
void play_move(game &g, int first, int second, int verdict)
{
	const request r = move_of(first, second);
	const outcome asked = apply(g, r);
	ASSERT_EQ(asked.is, outcome::kind::needs_verdict) << first << " " << second;
	g = *apply_verdict(g, r, asked.move, verdict, "").after;
}

struct turn_case {
	const char *what;
	std::vector<logged_change> moves; // first, second and verdict; the rest is the game's
	std::vector<int> pairs;           // each player's, at the end
	std::vector<int> leaders;
	int turn;
};

class Turns : public testing::TestWithParam<turn_case> {};

TEST_P(Turns, PassOnAMissAndStayOnAPair)
{
	const turn_case &c = GetParam();
	game g = table_for(std::vector<computer_level>(c.pairs.size(), computer_level::none));
	for (const logged_change &m : c.moves)
		play_move(g, m.first, m.second, m.verdict);
	EXPECT_EQ(g.turn, c.turn) << c.what;
	std::vector<int> pairs;
	for (const player &p : g.players)
		pairs.push_back(p.pairs);
	EXPECT_EQ(pairs, c.pairs) << c.what;
	EXPECT_EQ(leaders(g), c.leaders) << c.what;
	EXPECT_EQ(g.moves, static_cast<int>(c.moves.size())) << c.what;
	EXPECT_EQ(g.log.size(), c.moves.size()) << c.what;
	EXPECT_EQ(g.version, static_cast<std::int64_t>(c.moves.size())) << c.what;
}

// A move as the table of turns writes it.
logged_change mv(int first, int second, int verdict)
{
	return {0, change_kind::cards, 0, first, second, verdict};
}

std::vector<logged_change> all_pairs()
{
	std::vector<logged_change> moves;
	moves.reserve(pair_count);
	for (int k = 0; k < pair_count; ++k)
		moves.push_back(mv(2 * k, 2 * k + 1, 1));
	return moves;
}

const turn_case turn_cases[] = {
	{"alone, a miss keeps the one player", {mv(0, 2, 0)}, {0}, {0}, 0},
	{"a pair keeps the turn", {mv(0, 1, 1)}, {1, 0}, {0}, 0},
	{"a miss passes it", {mv(0, 2, 0)}, {0, 0}, {0, 1}, 1},
	{"round the table", {mv(0, 2, 0), mv(0, 2, 0), mv(0, 2, 0)}, {0, 0, 0}, {0, 1, 2}, 0},
	{"the second player's pair is theirs",
	 {mv(0, 2, 0), mv(2, 3, 1), mv(0, 4, 0)},
	 {0, 1},
	 {1},
	 0},
	{"one player finds them all", all_pairs(), {8, 0, 0, 0}, {0}, 0},
	{"a draw, four pairs each",
	 {mv(0, 1, 1), mv(2, 3, 1), mv(4, 5, 1), mv(6, 7, 1), mv(8, 10, 0), mv(8, 9, 1),
	  mv(10, 11, 1), mv(12, 13, 1), mv(14, 15, 1)},
	 {4, 4},
	 {0, 1},
	 1},
};
INSTANTIATE_TEST_SUITE_P(Rules, Turns, testing::ValuesIn(turn_cases));

// The engine's answer to one request on a game set up for it.
struct engine_case {
	const char *what;
	std::function<void(game &)> setup;
	request asked;
	int status;       // 0 when it needs the judge
	const char *text; // the refusal's, or empty
};

request asking(action what, int first = -1, int second = -1,
	       std::optional<std::int64_t> version = std::nullopt, std::optional<int> seat = {})
{
	request r;
	r.what = what;
	r.first = first;
	r.second = second;
	r.version = version;
	r.seat = seat;
	r.now_ms = 1000;
	return r;
}

const auto nothing = [](game &) {};
const auto pair_3_found = [](game &g) { play_move(g, 6, 7, 1); };
const auto card_5_up = [](game &g) { g = *apply(g, asking(action::flip, 5)).after; };
const auto started_and_paused = [](game &g) {
	card_5_up(g);
	g = *apply(g, asking(action::pause)).after;
};
const auto over = [](game &g) {
	for (int k = 0; k < pair_count; ++k)
		play_move(g, 2 * k, 2 * k + 1, 1);
};
const auto against_computer = [](game &g) {
	g.players.push_back({"", computer_level::hard, 0});
	play_move(g, 0, 2, 0);
};
const auto on_two_devices = [](game &g) {
	g.players.push_back({"", computer_level::none, 0});
	g.seated = {true, true};
};
const auto friend_not_come = [](game &g) {
	on_two_devices(g);
	g.seated = {true, false};
};

class Requests : public testing::TestWithParam<engine_case> {};

TEST_P(Requests, AreAnsweredByTheRules)
{
	const engine_case &c = GetParam();
	game g = table_for({computer_level::none});
	c.setup(g);
	const outcome o = apply(g, c.asked);
	if (c.status == 0) {
		EXPECT_EQ(o.is, outcome::kind::needs_verdict) << c.what;
		return;
	}
	EXPECT_EQ(answer_of(g, c.asked, o).status, c.status) << c.what;
	EXPECT_EQ(refusal_text(o), c.text) << c.what;
	// A refusal leaves the game as it was; an answer that changes it moves
	// its version on by one and logs the change.
	if (o.is == outcome::kind::refused) {
		EXPECT_FALSE(o.after) << c.what;
	} else if (o.change) {
		EXPECT_EQ(o.after->version, g.version + 1) << c.what;
	}
}

const engine_case engine_cases[] = {
	{"a move", nothing, asking(action::move, 0, 1), 0, ""},
	{"the same card twice", nothing, asking(action::move, 5, 5), 409, "the same card twice"},
	{"a found card first", pair_3_found, asking(action::move, 6, 1), 409,
	 "a card already found"},
	{"a found card second", pair_3_found, asking(action::move, 1, 7), 409,
	 "a card already found"},
	{"off the board", nothing, asking(action::move, -1, 2), 409, "no such card"},
	{"off the board, second", nothing, asking(action::move, 2, 16), 409, "no such card"},
	{"a first card", nothing, asking(action::flip, 5), 200, ""},
	{"a found card flipped", pair_3_found, asking(action::flip, 6), 409,
	 "a card already found"},
	{"the card face up again", card_5_up, asking(action::flip, 5), 409,
	 "that card is already face up"},
	{"a second card", card_5_up, asking(action::flip, 4), 0, ""},
	{"a found second card",
	 [](game &g) {
		 pair_3_found(g);
		 card_5_up(g);
	 },
	 asking(action::flip, 7), 409, "a card already found"},
	{"a move while a card is up", card_5_up, asking(action::move, 0, 1), 409,
	 "a card is face up: turn the move's second card"},
	{"after the end", over, asking(action::flip, 0), 409, "the game is over"},
	{"the current version", card_5_up, asking(action::flip, 4, -1, 1), 0, ""},
	{"a stale version", card_5_up, asking(action::flip, 4, -1, 0), 409,
	 "the game has changed since that version"},
	{"a flip repeated", card_5_up, asking(action::flip, 5, -1, 0), 200, ""},
	{"a version to come", nothing, asking(action::flip, 5, -1, 3), 409,
	 "the game has changed since that version"},
	{"a person on the computer's turn", against_computer, asking(action::flip, 3), 409,
	 "it is the computer's turn"},
	{"the computer on its turn", against_computer, asking(action::computer), 200, ""},
	{"the computer on a person's turn", nothing, asking(action::computer), 409,
	 "it is not the computer's turn"},
	{"the computer after the end", over, asking(action::computer), 409, "the game is over"},
	{"a pause before the first card", nothing, asking(action::pause), 409,
	 "the game is not under way, or paused already"},
	{"a pause", card_5_up, asking(action::pause), 200, ""},
	{"a pause again", started_and_paused, asking(action::pause), 409,
	 "the game is not under way, or paused already"},
	{"a flip while paused", started_and_paused, asking(action::flip, 4), 409,
	 "the game is paused"},
	{"a resume", started_and_paused, asking(action::resume), 200, ""},
	{"a resume unpaused", card_5_up, asking(action::resume), 409, "the game is not paused"},
	{"a resume of a stale pause", started_and_paused, asking(action::resume, -1, -1, 1), 409,
	 "the game has changed since that version"},
	{"a pause repeated", started_and_paused, asking(action::pause, -1, -1, 1), 200, ""},
	{"a pause after the end", over, asking(action::pause), 409,
	 "the game is not under way, or paused already"},
	{"a pause against the computer, one person at it", against_computer, asking(action::pause),
	 409, "the game is not under way, or paused already"},
	{"a pause on two devices", on_two_devices, asking(action::pause), 409,
	 "only a game of one person can be paused"},
	{"a device without a seat", on_two_devices, asking(action::flip, 0), 403,
	 "this device holds no seat in the game"},
	{"a device out of turn", on_two_devices, asking(action::flip, 0, -1, {}, 1), 403,
	 "it is the other player's turn"},
	{"a device on its turn", on_two_devices, asking(action::flip, 0, -1, {}, 0), 200, ""},
	{"before the friend has come", friend_not_come, asking(action::flip, 0, -1, {}, 0), 409,
	 "the other seat is not taken yet"},
	{"the friend's seat", friend_not_come, asking(action::seat, -1, -1, {}, 1), 200, ""},
	{"a seat taken", on_two_devices, asking(action::seat, -1, -1, {}, 1), 403,
	 "that invitation holds no free seat"},
	{"a wrong invitation", friend_not_come, asking(action::seat), 403,
	 "that invitation holds no free seat"},
};
INSTANTIATE_TEST_SUITE_P(Engine, Requests, testing::ValuesIn(engine_cases));

TEST(Engine, PauseStopsTheClockAndMovesTheVersionOn)
{
	game g = table_for({computer_level::none});
	request r = asking(action::flip, 0);
	g = *apply(g, r).after; // started at 1000
	r = asking(action::pause);
	r.now_ms = 3000;
	g = *apply(g, r).after;
	r = asking(action::resume);
	r.now_ms = 10000;
	g = *apply(g, r).after;
	EXPECT_EQ(g.version, 3);
	EXPECT_EQ(g.paused_ms, 7000);
	EXPECT_EQ(playing_ms(g, 12000), 4000);
	EXPECT_EQ(g.log.back().kind, change_kind::resume);
}

TEST(Engine, SavedGameReadsBackAsItWas)
{
	game g = new_game("0123456789abcdef0123456789abcdef", 0xFEDCBA9876543210ULL);
	g.players.push_back({"Bia \xC3\xA9", computer_level::medium, 0});
	play_move(g, 0, 1, 1);
	g = *apply(g, asking(action::flip, 3)).after;
	g.seated = {true, false};
	g.deck = "palavras-ingles";
	const result<game> back = read_saved(nlohmann::json::parse(saved_form(g).dump()));
	ASSERT_TRUE(back) << back.error().reason;
	EXPECT_EQ(saved_form(*back), saved_form(g));
	EXPECT_EQ(back->seed, g.seed);
	EXPECT_EQ(back->deck, "palavras-ingles");
	nlohmann::json damaged = saved_form(g);
	damaged["deal"][0] = damaged["deal"][1]; // a card twice
	EXPECT_FALSE(read_saved(damaged));
	damaged = saved_form(g);
	damaged["turn"] = 2;
	EXPECT_FALSE(read_saved(damaged));
	damaged = saved_form(g);
	damaged["deck"] = "../decks";
	EXPECT_FALSE(read_saved(damaged));
	// A game kept before decks plays with the built-in pictures.
	damaged = saved_form(g);
	damaged.erase("deck");
	EXPECT_EQ(read_saved(damaged)->deck, built_in_deck);
}

// The two cards of each pair wear its two faces, the same ones whichever
// front end asks: the engine's answers by place, the deck by board position.
TEST(Engine, EachPairShowsItsTwoFacesByTheDeal)
{
	const game g = new_game("0123456789abcdef0123456789abcdef", 42);
	deck d;
	for (std::size_t pair = 0; pair < d.pairs.size(); ++pair)
		d.pairs[pair] = {deck_face{"a" + std::to_string(pair), "", ""},
				 deck_face{"b" + std::to_string(pair), "", ""}};
	std::map<int, std::set<int>> faces_of_value;
	for (int place = 0; place < card_count; ++place) {
		const int face = face_of(g, place);
		faces_of_value[value_at(g, place)].insert(face);
		const deck_face &shown = face_at(d, g.deal[static_cast<std::size_t>(place)]);
		EXPECT_EQ(shown.text,
			  (face == 0 ? "a" : "b") + std::to_string(value_at(g, place) - 1));
	}
	for (const auto &[value, faces] : faces_of_value)
		EXPECT_EQ(faces, (std::set<int>{0, 1})) << "pair " << value;
}

// Whole games played alone by one level, every move judged by memoria.
struct level_figures {
	double mean = 0;
	double standard_error = 0;
	int missed_known_pairs = 0;
};

// Whether the table has seen the cards of a pair still in play: then a
// player who forgets nothing finds it.
bool pair_known(const game &g, const std::vector<bool> &seen, int first)
{
	for (int a = 0; a < card_count; ++a) {
		for (int b = a + 1; b < card_count; ++b) {
			const bool in_play = !g.found[static_cast<std::size_t>(a)] &&
					     !g.found[static_cast<std::size_t>(b)];
			const bool both_seen = seen[static_cast<std::size_t>(a)] &&
					       seen[static_cast<std::size_t>(b)];
			const bool joins_first = first >= 0 && (a == first || b == first) &&
						 seen[static_cast<std::size_t>(a == first ? b : a)];
			if (in_play && value_at(g, a) == value_at(g, b) &&
			    (both_seen || joins_first))
				return true;
		}
	}
	return false;
}

level_figures measure(computer_level level, int games, const std::filesystem::path &dir)
{
	judge_setup judge;
	judge.program = MEMORIA_PROGRAM;
	std::vector<int> moves;
	level_figures f;
	for (int n = 0; n < games; ++n) {
		// The computer alone, as the engine plays it: a card, then its
		// second, judged by memoria.
		game g = new_game("", 1000003u * static_cast<std::uint64_t>(n) + 7);
		g.players = {{"", level, 0}};
		std::vector<bool> seen(card_count, false);
		const request step = asking(action::computer);
		while (!finished(g) && g.moves < 500) {
			const bool known_before = pair_known(g, seen, -1);
			g = *apply(g, step).after;
			const int first = *g.pending;
			const bool known = known_before || pair_known(g, seen, first);
			const outcome asked = apply(g, step);
			EXPECT_EQ(asked.is, outcome::kind::needs_verdict);
			const judgement judged = expect_value(
				ask_memoria(judge, dir, judge_position(g, asked.move.first),
					    judge_position(g, asked.move.second)));
			f.missed_known_pairs += known && judged.verdict != 1;
			g = *apply_verdict(g, step, asked.move, judged.verdict, "").after;
			const int second = g.log.back().second;
			seen[static_cast<std::size_t>(first)] =
				seen[static_cast<std::size_t>(second)] = true;
		}
		EXPECT_TRUE(finished(g));
		moves.push_back(g.moves);
	}
	double sum = 0;
	for (const int m : moves)
		sum += m;
	f.mean = sum / games;
	double squares = 0;
	for (const int m : moves)
		squares += (m - f.mean) * (m - f.mean);
	f.standard_error = std::sqrt(squares / (games - 1)) / std::sqrt(games);
	return f;
}

TEST(Opponent, EachLevelRemembersMoreThanTheOneBelow)
{
#ifdef _WIN32
	GTEST_SKIP() << "900 whole games start the judge some 19000 times, which under Wine takes "
			"far longer than a test may: the levels are measured where it is cheap";
#endif
#ifdef MEMORIA_SANITIZED
	// A sanitized memoria is slow to start. A third of the games, from the
	// same seeds, still sets the levels apart by many standard errors.
	const int games = 100;
#else
	const int games = 300;
#endif
	// The levels play side by side, each in a folder of its own: every move
	// is still judged by memoria, which sanitizers make slow to start.
	scratch_folder dirs[3];
	level_figures easy;
	level_figures medium;
	level_figures hard;
	std::thread playing[] = {
		std::thread([&] { easy = measure(computer_level::easy, games, dirs[0].path()); }),
		std::thread(
			[&] { medium = measure(computer_level::medium, games, dirs[1].path()); }),
		std::thread([&] { hard = measure(computer_level::hard, games, dirs[2].path()); })};
	for (std::thread &t : playing)
		t.join();
	std::printf("moves to finish alone, over %d games: easy %.2f (se %.2f), medium %.2f (se "
		    "%.2f), hard %.2f (se %.2f)\n",
		    games, easy.mean, easy.standard_error, medium.mean, medium.standard_error,
		    hard.mean, hard.standard_error);
	EXPECT_EQ(hard.missed_known_pairs, 0);
	EXPECT_GT(medium.missed_known_pairs, 0);
	EXPECT_GE(easy.mean - medium.mean, 2);
	EXPECT_GE(medium.mean - hard.mean, 2);
	// No level can do better than a game's eight pairs.
	EXPECT_GE(hard.mean, pair_count);
}

// The engine names what the judge said from its message as a front end
// reads it, so that a page says what it means by name, not by its bytes.
TEST(Judge, ItsMessagesAreNamedAsTheJudgeWritesThem)
{
	judge_setup judge;
	judge.program = MEMORIA_PROGRAM;
	const scratch_folder dir;
	const struct {
		int first, second;
		judged named;
	} moves[] = {{0, 1, judged::match}, {0, 2, judged::no_match}, {4, 4, judged::locked}};
	for (const auto &m : moves) {
		const judgement said =
			expect_value(ask_memoria(judge, dir.path(), m.first, m.second));
		EXPECT_EQ(judged_by(utf8_from_cp1252(said.message)), m.named) << said.message;
	}
	EXPECT_EQ(judged_by("deu certo "), judged::other);
}

TEST(Opponent, NeverTurnsAFoundCardOrTheSameTwice)
{
	for (std::uint64_t seed = 0; seed < 50; ++seed) {
		game g = new_game("", seed);
		g.players = {{"", computer_level::easy, 0}};
		// Every pair found but the last.
		for (int p = 0; p < card_count; ++p)
			g.found[static_cast<std::size_t>(p)] = value_at(g, p) != pair_count;
		g.pairs_left = 1;
		const request step = asking(action::computer);
		g = *apply(g, step).after;
		EXPECT_EQ(apply(g, step).is, outcome::kind::needs_verdict) << seed;
	}
}

// The computer's memory is one rule: kept up to date step by step, as a
// front end may keep it, it is what a replay from the log finds.
TEST(Opponent, CatchingUpIsReplaying)
{
	game g = new_game("", 99);
	g.players = {{"", computer_level::none, 0}, {"", computer_level::medium, 0}};
	opponent kept = remembered_by(g, 1);
	for (int n = 0; n < 6 && !finished(g); ++n) {
		if (computers_turn(g)) {
			g = *apply(g, asking(action::computer)).after;
			const outcome asked = apply(g, asking(action::computer));
			g = *apply_verdict(g, asking(action::computer), asked.move, 0, "").after;
		} else {
			play_move(g, n, n + 8, 0);
		}
		catch_up(kept, g);
		const opponent fresh = remembered_by(g, 1);
		ASSERT_EQ(kept.memory.size(), fresh.memory.size());
		for (std::size_t i = 0; i < kept.memory.size(); ++i)
			EXPECT_EQ(kept.memory[i].place, fresh.memory[i].place);
		EXPECT_EQ(kept.random, fresh.random);
	}
}

} // namespace
