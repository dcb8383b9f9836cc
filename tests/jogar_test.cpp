// The sample caller: its checks of the player's entries and of memoria's
// replies, and whole games played from a script against the built memoria.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#endif

#include "exchange.h"
#include "board_text.h"
#include "deck.h"
#include "unicode.h"
#include "subprocess.h"
#include "scratch.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

// Tests jogar, the caller that sends a player's moves to memoria and reads its verdicts. The first
// half covers the pieces on their own: read_entry with apply on typed lines, verdict_of_reply and
// judgement_of on memoria's records, the seeded deal, the CP1252 to UTF-8 conversion, and board
// drawing. The Game fixture then runs the built JOGAR_PROGRAM in a scratch folder, with a script
// as its input and a fixed seed. place_of inverts deal_cards(seed), so a script can be written in
// board positions and still type the places the deal gave them. OnATerminal drives jogar through a
// pseudo-terminal, and InTmux does so through a tmux pane behind a job-control shell.
struct entry_case {
	const char *line;
	std::string refusal; // empty when the entry is good
};

class EntryTable : public testing::TestWithParam<entry_case> {};

// What jogar reads, then what the engine allows of it.
TEST_P(EntryTable, RefusesWhatCannotBeSent)
{
	// The game starts unshuffled with places 6 and 7 (B3 and B4) marked found, which is what makes
	// "B3 B4", "6 1" and "1 7" refused as cards already found.
	game g;
	g.found[6] = g.found[7] = true;
	const result<request> move = read_entry(GetParam().line);
	// A line read_entry cannot parse gives its own reason, and one it can parse is judged by
	// apply, so each expected text comes from exactly one of the two stages; an empty text means
	// both passed.
	const std::string refusal = move ? refusal_text(apply(g, *move)) : move.error().reason;
	EXPECT_EQ(refusal, GetParam().refusal) << GetParam().line;
	// A good entry must be left waiting for memoria's verdict, not settled by jogar itself.
	if (refusal.empty()) {
		EXPECT_EQ(apply(g, *move).is, outcome::kind::needs_verdict) << GetParam().line;
	}
}

const char malformed[] = "type two places, for example: A1 B2 (or 0 5)";
const char off_board[] = " is not a place: places run from A1 to D4 (or 0 to 15)";
// Builds the off-board refusal with the word quoted as typed.
std::string not_a_place(const char *word)
{
	return std::string("\"") + word + "\"" + off_board;
}
// The rows show that the reader takes upper and lower case, a letter place beside a number place,
// two letter places with no space between, and surrounding tabs and CR. They also show that hex,
// negatives and an 11-digit number are refused as non-places rather than overflowing, and that a
// word carrying an escape sequence is called "that" instead of being echoed.
const entry_case entry_cases[] = {
	{"0 1", ""},
	{"  15\t14 \r", ""},
	{"A1 d4", ""},
	{"b2 3", ""},
	{"a1b2", ""},
	{"E1 A2", not_a_place("E1")},
	{"A5 A2", not_a_place("A5")},
	{"Z9 A1", not_a_place("Z9")},
	{"16 1", not_a_place("16")},
	{"A 1 A2", not_a_place("A")},
	{"hello", not_a_place("hello")},
	{"-1 2", not_a_place("-1")},
	{"0x3 2", not_a_place("0x3")},
	{"99999999999 1", not_a_place("99999999999")},
	{"A1 \x1b[2J", std::string("that") + off_board},
	{"", malformed},
	{" \t", malformed},
	{"3", "one place is half a move: type two, for example: A1 B2"},
	{"1 2 3", "a move is two places, no more: for example: A1 B2"},
	{"B3 B4", "a card already found"},
	{"5 5", "the same card twice"},
	{"6 1", "a card already found"},
	{"1 7", "a card already found"},
};
INSTANTIATE_TEST_SUITE_P(Entries, EntryTable, testing::ValuesIn(entry_cases));

// A reply record is the move echoed twice, the verdict twice, then a closing 0, each line ending
// in a space and CRLF. verdict_of_reply gives the verdict for the move 2 3, and -1 for each
// deviation listed below, including a line break after the closing 0.
TEST(Caller, ReadsOnlyAReplyThatEchoesTheMove)
{
	EXPECT_EQ(verdict_of_reply("2 3 \r\n2 3 \r\n1 \r\n1 \r\n0", 2, 3), 1);
	EXPECT_EQ(verdict_of_reply("0 2 \r\n0 2 \r\n0 \r\n0 \r\n0", 0, 2), 0);
	const char *const bad[] = {
		"3 2 \r\n3 2 \r\n1 \r\n1 \r\n0", // another move
		"2 3 \r\n2 3 \r\n1 \r\n0 \r\n0", // verdicts disagree
		"2 3 \n2 3 \n1 \n1 \n0",         // LF line breaks
		"2 3 \r\n2 3 \r\n1 \r\n1 \r\n",  // no final 0
		"2 3 \r\n2 3 \r\n1 \r\n1 \r\n0\r\n",
		"2 3\r\n", // the request, unanswered
		"",
	};
	for (const char *reply : bad)
		EXPECT_EQ(verdict_of_reply(reply, 2, 3), -1) << reply;
	// The console's verdict must be the record's.
	const char *const pair = "2 3 \r\n2 3 \r\n1 \r\n1 \r\n0";
	// judgement_of takes the console text, a message and then the verdict on its own line, and
	// gives the message only when that verdict equals the record's 1; a console verdict of 0, or
	// none at all, gives no judgement.
	EXPECT_EQ(judgement_of(pair, "deu certo\r\n1", 2, 3)->message, "deu certo");
	EXPECT_FALSE(judgement_of(pair, "deu certo\r\n0", 2, 3));
	EXPECT_FALSE(judgement_of(pair, "deu certo", 2, 3));
}

TEST(Caller, DealsEveryCardOnceTheSameForASeed)
{
	// Seed 7's deal is checked to be a permutation: each of the card_count positions turns up
	// once.
	const card_deal deal = deal_cards(7);
	std::array<int, card_count> seen{};
	for (const int position : deal)
		++seen[static_cast<std::size_t>(position)];
	std::array<int, card_count> once{};
	once.fill(1);
	EXPECT_EQ(seen, once);
	EXPECT_EQ(deal_cards(7), deal);
	// Pinned, so that a seed deals alike on every platform and in every release.
	EXPECT_EQ(deal, (card_deal{14, 6, 4, 2, 5, 11, 13, 1, 3, 12, 15, 10, 8, 0, 9, 7}));
	// Compares the deals of neighbouring seeds from 0 to 64; a total of 64 means every one of the
	// 64 neighbouring pairs differs.
	int moved = 0;
	for (std::uint64_t seed = 0; seed < 64; ++seed)
		moved += deal_cards(seed) != deal_cards(seed + 1);
	EXPECT_EQ(moved, 64);
}

TEST(Caller, ShowsTheJudgesMessagesInUtf8)
{
	// The accented bytes 0xE3 and 0xE1 become two-byte UTF-8, 0x80 and 0x9F become characters
	// outside Latin-1, 0x81, which CP1252 leaves unassigned, becomes U+FFFD, and 0xFF becomes two
	// bytes.
	EXPECT_EQ(utf8_from_cp1252("n\xE3o s\xE3o iguais "), "n\xC3\xA3o s\xC3\xA3o iguais ");
	EXPECT_EQ(utf8_from_cp1252("Algum desses valores j\xE1 foi achado"),
		  "Algum desses valores j\xC3\xA1 foi achado");
	EXPECT_EQ(utf8_from_cp1252("\x80\x81\x9F\xFF"), "\xE2\x82\xAC\xEF\xBF\xBD\xC5\xB8\xC3\xBF");
}

TEST(Caller, DrawsTheBoardInPlaceByPlaceNames)
{
	// Unshuffled, places 2k and 2k + 1 hold pair k, and a face shows its pair number plus one.
	// Found places 0 and 1 show a bare 1, the shown places 2 and 15 show (  2 ) and (  8 ), and
	// every other cell shows its place name, row letter then column.
	game g;
	g.found[0] = g.found[1] = true;
	EXPECT_EQ(draw_table(g, {15, 2, false, false}),
		  "     1      1   (  2 ) [ A4 ]\n  [ B1 ] [ B2 ] [ B3 ] [ B4 ]\n"
		  "  [ C1 ] [ C2 ] [ C3 ] [ C4 ]\n  [ D1 ] [ D2 ] [ D3 ] (  8 )\n");
	// In colour a miss is red; without, the board has no escape at all.
	EXPECT_NE(draw_table(g, {15, 2, true, true}).find("\x1b[1;31m(  2 )\x1b[0m"),
		  std::string::npos);
	EXPECT_EQ(draw_table(g, {15, 2, true, false}).find('\x1b'), std::string::npos);
}

TEST(Caller, DrawsFacesDownUpAndFound)
{
	game g;
	// draw_board numbers the face-down cells 0 to 15 instead of naming them, and uses narrower
	// cells; -1 for both shown places leaves every card down.
	EXPECT_EQ(draw_board(g, -1, -1), " [ 0] [ 1] [ 2] [ 3]\n [ 4] [ 5] [ 6] [ 7]\n"
					 " [ 8] [ 9] [10] [11]\n [12] [13] [14] [15]\n");
	g.found[0] = g.found[1] = true;
	EXPECT_EQ(draw_board(g, 15, 2), "   1    1  ( 2) [ 3]\n [ 4] [ 5] [ 6] [ 7]\n"
					" [ 8] [ 9] [10] [11]\n [12] [13] [14] ( 8)\n");
}

TEST(Caller, DrawsADecksFacesInCellsAndCutsTheLongOnes)
{
	const auto letters = read_deck(R"({"memoria_deck": 1, "title": "t", "pairs": [
		[{"text": "A"}, {"text": "a"}], {"text": "cinquenta e seis letras"},
		{"text": "\u00e7\u00e3o"}, {"text": "4"}, {"text": "5"}, {"text": "6"},
		{"text": "7"}, {"text": "8"}]})");
	// Stops here on a bad deck, since &*letters below needs a value.
	ASSERT_TRUE(letters.ok()) << letters.error().reason;
	game g; // unshuffled: places 2k and 2k + 1 hold pair k
	// Places 0, 1 and 4 are found and 2 and 3 shown. The first pair's two texts differ, so place 0
	// shows A and place 1 shows a. Pair 1's 23-character text, on both its cards, is cut to 15
	// characters plus an ellipsis. Place 4 shows pair 2's ção, and place 5 stays down as B2.
	g.found[0] = g.found[1] = g.found[4] = true;
	table_shown shown{2, 3, true, false, &*letters};
	const std::string drawn = draw_table(g, shown);
	const std::string first_row = drawn.substr(0, drawn.find('\n'));
	EXPECT_EQ(first_row,
		  "          A                  a          (cinquenta e sei\xE2\x80\xA6) "
		  "(cinquenta e sei\xE2\x80\xA6)");
	const std::string second_row = "         \xC3\xA7\xC3\xA3o         [       B2       ]";
	EXPECT_EQ(drawn.substr(first_row.size() + 1, second_row.size()), second_row);
	// Four cells and their gaps within 80 columns, a character a column.
	for (std::size_t at = 0; at < drawn.size();) {
		const std::size_t end = drawn.find('\n', at);
		// Counts characters(), not bytes, so the ellipsis, ç and ã take one column each.
		EXPECT_LE(characters(drawn.substr(at, end - at)).size(), 80U);
		at = end + 1;
	}
	// Line by line, faces are given whole.
	EXPECT_NE(draw_board(g, 2, 3, &*letters).find("(cinquenta e seis letras)"),
		  std::string::npos);
}

// Whole games: jogar run from a script in a folder of the test's.
class Game : public testing::Test {
protected:
	// With an empty path every file below would land relative to the working directory, so the
	// test stops.
	void SetUp() override { ASSERT_FALSE(root.path().empty()); }
	// Scripted games deal by a fixed seed; the script names places.
	static constexpr std::uint64_t seed = 20261209;
	// Writes the script to a file in the scratch folder to serve as jogar's standard input, keeps
	// the game under root/game, and fixes the seed so place_of matches jogar's deal; a test's own
	// args come after these.
	process_run play(const std::string &script, std::vector<std::string> args = {})
	{
		process_plan plan;
		plan.program = JOGAR_PROGRAM;
		plan.dir = root.path();
		plan.input = root.path() / "script";
		plan.args = {"--dir", (root.path() / "game").string(), "--seed",
			     std::to_string(seed)};
		plan.args.insert(plan.args.end(), args.begin(), args.end());
		put_bytes(plan.input, script);
		return expect_value(run_process(plan));
	}
	// The place where the deal put the card of a board position.
	static int place_of(int position)
	{
		// deal[place] is the position dealt to that place, so this is the inverse lookup; it gives
		// -1 only when the position is absent from the deal.
		const card_deal deal = deal_cards(seed);
		for (int place = 0; place < card_count; ++place) {
			if (deal[static_cast<std::size_t>(place)] == position)
				return place;
		}
		return -1;
	}
	// One script line typing, as numbered places, where the two board positions landed; move(0,
	// 1), for example, types the places of pair 0's two cards.
	static std::string move(int first_position, int second_position)
	{
		return std::to_string(place_of(first_position)) + " " +
		       std::to_string(place_of(second_position)) + "\n";
	}
	// Positions 2p and 2p + 1 are pair p, so all_pairs_from(2) gives six matching moves, for pairs
	// 2 to 7.
	static std::string all_pairs_from(int pair)
	{
		std::string moves;
		for (int p = pair; p < 8; ++p)
			moves += move(2 * p, 2 * p + 1);
		return moves;
	}
	static int count(const std::string &text, const std::string &part)
	{
		int n = 0;
		// Restarts one byte past each match, so overlapping matches count too.
		for (std::size_t at = text.find(part); at != std::string::npos;
		     at = text.find(part, at + 1))
			++n;
		return n;
	}
	scratch_folder root;
};

TEST_F(Game, FullGameFromAScript)
{
	// One miss (positions 0 and 2), then all eight pairs: 9 moves, with 8 successes and 1 failure
	// from memoria.
	const process_run got = play(move(0, 2) + all_pairs_from(0));
	EXPECT_EQ(got.status, 0) << got.err;
	EXPECT_EQ(got.err, "");
	game dealt;
	dealt.deal = deal_cards(seed);
	dealt.found.fill(true);
	const std::string last = draw_board(dealt, -1, -1) + "All 8 pairs found in 9 moves.\n";
	ASSERT_GE(got.out.size(), last.size());
	// The output must end with the fully found board and the summary, so the last draw comes after
	// the last pair.
	EXPECT_EQ(got.out.substr(got.out.size() - last.size()), last);
	EXPECT_EQ(count(got.out, "memoria: deu certo\n"), 8);
	EXPECT_EQ(count(got.out, "memoria: n\xC3\xA3o s\xC3\xA3o iguais \n"), 1);
	// The judge saw board positions, not the places the player typed.
	EXPECT_EQ(bytes_of(root.path() / "game" / "conector.txt"),
		  "14 15 \r\n14 15 \r\n1 \r\n1 \r\n0");
}

TEST_F(Game, RefusedEntriesAreNeverSent)
{
	// Five refusals: a non-place, a place past 15, the same card twice, then two moves that reuse
	// a card of pair 0 once it is found. Only pair 0 and pairs 1 to 7 are sent, so the game takes
	// 8 moves.
	const std::string pair0 = move(0, 1);
	const std::string again =
		std::to_string(place_of(1)) + " " + std::to_string(place_of(2)) + "\n";
	const std::string reversed =
		std::to_string(place_of(2)) + " " + std::to_string(place_of(0)) + "\n";
	const process_run got =
		play("hello\n0 16\n5 5\n" + pair0 + again + reversed + all_pairs_from(1));
	EXPECT_EQ(got.status, 0) << got.err;
	EXPECT_EQ(count(got.out, "refused: "), 5);
	EXPECT_NE(got.out.find("All 8 pairs found in 8 moves.\n"), std::string::npos);
}

TEST_F(Game, InputEndingEarlyEndsTheGame)
{
	// Two pairs found, then the input ends: jogar quits with status 2 rather than waiting for
	// more.
	const process_run got = play(move(0, 1) + move(2, 3));
	EXPECT_EQ(got.status, 2);
	EXPECT_EQ(got.err, "jogar: input ended before the game did\n");
}

TEST_F(Game, PlaysWithADecksFacesAndRefusesABadDeck)
{
	const std::string letters = (fs::path(SHIPPED_DECKS) / "letras.json").string();
	// Same script as the full game, so the count of 9 moves must not change with a deck.
	const process_run got = play(move(0, 2) + all_pairs_from(0), {"--deck", letters});
	EXPECT_EQ(got.status, 0) << got.err;
	// Pair 1 is "A" and "a": the card of the lower position wears the first.
	EXPECT_NE(got.out.find("(A)"), std::string::npos) << got.out;
	EXPECT_NE(got.out.find("(a)"), std::string::npos);
	EXPECT_NE(got.out.find("All 8 pairs found in 9 moves.\n"), std::string::npos);
	// A deck with no title, and one a byte over max_deck_bytes (4194304, that is 4 MiB), must each
	// be refused with the file's name and a reason.
	const std::pair<std::string, std::string> bad[] = {
		{"{\"memoria_deck\": 1}", "the title is 1 to 60"},
		{std::string(max_deck_bytes + 1, ' '), "is over 4194304 bytes"},
	};
	// The good game above created root/game; removing it lets each refused run show that no game
	// folder is made.
	fs::remove_all(root.path() / "game");
	for (const auto &[file, reason] : bad) {
		put_bytes(root.path() / "bad.json", file);
		const process_run refused =
			play("0 1\n", {"--deck", (root.path() / "bad.json").string()});
		EXPECT_EQ(refused.status, 2);
		EXPECT_NE(refused.err.find("bad.json"), std::string::npos) << refused.err;
		EXPECT_NE(refused.err.find(reason), std::string::npos) << refused.err;
		EXPECT_FALSE(fs::exists(root.path() / "game")) << "no game was begun";
	}
}

TEST_F(Game, MissingJudgeIsReported)
{
	// A judge path that does not exist makes jogar fail with status 1 and the cannot-start
	// message.
	const process_run got =
		play("0 1\n", {"--memoria", (root.path() / "no-such-program").string()});
	EXPECT_EQ(got.status, 1);
	EXPECT_NE(got.err.find("jogar: cannot start "), std::string::npos) << got.err;
}

TEST_F(Game, FailingOrSilentJudgeIsReported)
{
#ifdef _WIN32
	GTEST_SKIP() << "Windows has no /bin/false or /bin/true to stand in for memoria";
#endif
	// /bin/false exits 1 without writing a reply, and jogar reports that exit status.
	const process_run failing = play("0 1\n", {"--memoria", "/bin/false"});
	EXPECT_EQ(failing.status, 1);
	EXPECT_EQ(failing.err, "jogar: memoria failed with exit status 1\n");
	// A judge that leaves the request in place gives no reply record.
	const process_run silent = play(move(0, 1), {"--memoria", "/bin/true"});
	EXPECT_EQ(silent.status, 1);
	// The message names board positions 0 and 1, not the places the script typed.
	EXPECT_EQ(silent.err, "jogar: memoria gave a malformed reply to the move 0 1\n");
}

TEST_F(Game, AnswersHelpAndVersionAndRefusesTheUnknown)
{
	// The script is empty: these options answer without reading a move.
	const process_run help = play("", {"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("usage: jogar ", 0), 0u) << help.out;
	const process_run version = play("", {"--version"});
	EXPECT_EQ(version.status, 0);
	EXPECT_EQ(version.out, "jogar " MEMORIA_VERSION "\n");
	// Each row is an argument list and the reason that must open stderr, right before the usage
	// text. In --names, an empty name or one carrying an escape sequence is refused, as are more
	// names than players. --players 4 with a computer would make five players.
	const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
		{{"--colour"}, "--colour needs a value"},
		{{"--colour", "on"}, "unknown option --colour"},
		{{"--players", "5"}, "--players takes 1 to 4"},
		{{"--players", "0"}, "--players takes 1 to 4"},
		{{"--players", "4", "--computer", "easy"},
		 "at most 4 players, the computer counted"},
		{{"--computer", "expert"}, "--computer takes easy, medium or hard"},
		{{"--names", "Ana,Bia"}, "more names than --players"},
		{{"--players", "2", "--names", "Ana,"},
		 "--names takes names of 1 to 40 bytes of text, separated by commas"},
		{{"--players", "1", "--names", "Ana\x1b[2J"},
		 "--names takes names of 1 to 40 bytes of text, separated by commas"},
		{{"--players", "x"}, "--players takes 1 to 4"},
		{{"--seed", "x"}, "--seed takes a whole number of up to 19 digits"},
	};
	for (const auto &[args, why] : refused) {
		const process_run unknown = play("", args);
		EXPECT_EQ(unknown.status, 2) << args[0];
		EXPECT_EQ(unknown.out, "");
		EXPECT_EQ(unknown.err.rfind("jogar: " + why + "\nusage: jogar ", 0), 0u)
			<< unknown.err;
	}
}

TEST_F(Game, TwoPlayersTakeTurnsAndTheEndNamesTheWinner)
{
	// Ana misses, Bia finds two pairs and misses, Ana finds the other six.
	const std::string script =
		move(0, 2) + move(0, 1) + move(2, 3) + move(4, 6) + all_pairs_from(2);
	// A found pair keeps the turn and a miss passes it. Ana's miss (1), Bia's two pairs and a miss
	// (3), then Ana's six pairs (6) make 7 moves for Ana, 3 for Bia and 10 in all.
	const process_run got = play(script, {"--players", "2", "--names", "Ana,Bia"});
	EXPECT_EQ(got.status, 0) << got.err;
	EXPECT_EQ(count(got.out, "Ana, move "), 7);
	EXPECT_EQ(count(got.out, "Bia, move "), 3);
	EXPECT_NE(got.out.find("pairs: Ana 0, Bia 2\n"), std::string::npos);
	EXPECT_NE(got.out.find("All 8 pairs found in 10 moves.\nAna wins with 6 pairs.\n"),
		  std::string::npos)
		<< got.out;
}

TEST_F(Game, TheComputerPlaysItsTurns)
{
	// The person tries every two places in turn; refused ones are skipped.
	std::string script;
	// All 120 pairs of places in order; refused ones, including any with a card already found, are
	// skipped, and the computer plays its own turns in between.
	for (int a = 0; a < card_count; ++a) {
		for (int b = a + 1; b < card_count; ++b)
			script += std::to_string(a) + " " + std::to_string(b) + "\n";
	}
	const process_run got = play(script, {"--computer", "hard"});
	EXPECT_EQ(got.status, 0) << got.err;
	EXPECT_NE(got.out.find("computer, move "), std::string::npos);
	// The computer's moves depend on the play, so only that the game ends with a winner or a draw
	// is checked.
	EXPECT_TRUE(got.out.find(" wins with ") != std::string::npos ||
		    got.out.find("A draw: ") != std::string::npos)
		<< got.out;
}

#ifndef _WIN32
// jogar on a terminal of its own, a pseudo-terminal, typed at as a player
// would: each step waits for a text on the screen, then types.
struct typed_step {
	std::string wait_for;
	std::string type;
};

struct terminal_run {
	std::string screen; // everything written to the terminal
	int status = -1;    // exit status, or 128 + the signal
};

// Reads what jogar wrote until `until` appears past `from` (or, when empty,
// until jogar closes the terminal), for at most ten seconds.
bool read_until(int master, std::string &screen, std::size_t &from, const std::string &until)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::chrono::steady_clock::now() < deadline) {
		// Checks before reading, so text already on the screen is found, and from moves past each
		// match so the next step cannot match the same text again. An empty until never matches,
		// leaving only the terminal's close to end the wait.
		const std::size_t at = until.empty() ? std::string::npos : screen.find(until, from);
		if (at != std::string::npos) {
			from = at + until.size();
			return true;
		}
		pollfd ready{master, POLLIN, 0};
		// A 100 ms poll keeps the deadline checked while jogar is silent.
		if (poll(&ready, 1, 100) <= 0)
			continue;
		char bytes[4096];
		const ssize_t got = read(master, bytes, sizeof bytes);
		// End of file or an error, as when jogar exits and its terminal closes, ends the wait; it
		// counts as success only when waiting for the close.
		if (got <= 0)
			return until.empty();
		screen.append(bytes, static_cast<std::size_t>(got));
	}
	return false;
}

terminal_run play_on_terminal(const fs::path &temp, std::vector<std::string> args, bool colour,
			      const std::vector<typed_step> &steps)
{
	// argv points into args' own strings, which stay alive until execv, and ends with the nullptr
	// that execv needs.
	args.insert(args.begin(), JOGAR_PROGRAM);
	std::vector<char *> argv;
	argv.reserve(args.size() + 1);
	for (std::string &arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	int master = -1;
	// forkpty makes a pseudo-terminal the child's controlling terminal and standard streams, and
	// gives the parent the master end to read the screen and to type.
	const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
	if (child == 0) {
		// TMPDIR is the test's scratch folder, so nothing_left can see whether jogar removed what
		// it created there.
		setenv("TMPDIR", temp.c_str(), 1);
		setenv("TERM", "xterm", 1);
		if (colour)
			unsetenv("NO_COLOR");
		else
			setenv("NO_COLOR", "1", 1);
		execv(argv[0], argv.data());
		// Reached only when execv fails; _exit leaves the copied test process's atexit handlers
		// and buffers alone.
		_exit(127);
	}
	terminal_run run;
	EXPECT_GT(child, 0);
	// When forkpty failed there is no child to type to or wait for.
	if (child <= 0)
		return run;
	std::size_t from = 0;
	for (const typed_step &step : steps) {
		if (!read_until(master, run.screen, from, step.wait_for)) {
			ADD_FAILURE() << "no \"" << step.wait_for << "\" on the screen:\n"
				      << run.screen;
			// Killing jogar closes the terminal, so the final read_until ends promptly rather than
			// at its deadline.
			kill(child, SIGKILL);
			break;
		}
		EXPECT_EQ(write(master, step.type.data(), step.type.size()),
			  static_cast<ssize_t>(step.type.size()));
	}
	// Waits for jogar to close the terminal after the last step, keeping everything it wrote.
	EXPECT_TRUE(read_until(master, run.screen, from, ""));
	close(master);
	int status = 0;
	waitpid(child, &status, 0);
	// As a shell reports it: the exit code, or 128 plus the number of the signal that ended it.
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	return run;
}

class OnATerminal : public Game {
protected:
	// Names places as a player types them, ending with the CR that a terminal's Enter sends.
	static std::string typed(int first_position, int second_position)
	{
		return place_name(place_of(first_position)) + " " +
		       place_name(place_of(second_position)) + "\r";
	}
	// True when the test's folder, the TMPDIR of runs on a terminal, holds nothing.
	bool nothing_left() const { return fs::is_empty(root.path()); }
};

TEST_F(OnATerminal, DrawsInPlaceHidesAMissOnEnterAndOffersAnotherGame)
{
	// A miss, Enter to hide it, the eight pairs as moves 2 to 9, yes to another game, then Ctrl-D
	// at that game's first move, which ends input and gives status 2.
	std::vector<typed_step> steps = {{"move 1: ", typed(0, 2)},
					 {"Press Enter to go on. ", "\r"}};
	for (int pair = 0; pair < 8; ++pair)
		steps.push_back(
			{"move " + std::to_string(pair + 2) + ": ", typed(2 * pair, 2 * pair + 1)});
	steps.push_back({"Play again? [y/N] ", "y\r"});
	steps.push_back({"move 1: ", "\x04"}); // the next game, left at once
	const terminal_run got =
		play_on_terminal(root.path(), {"--seed", std::to_string(seed)}, true, steps);
	EXPECT_EQ(got.status, 2) << got.screen;
	// Cursor home then clear screen: the board is redrawn in place rather than scrolled.
	EXPECT_NE(got.screen.find("\x1b[H\x1b[2J"), std::string::npos);
	EXPECT_NE(got.screen.find(
			  "\xE2\x80\x9Cn\xC3\xA3o s\xC3\xA3o iguais\xE2\x80\x9D: not a pair."),
		  std::string::npos);
	EXPECT_NE(got.screen.find("All 8 pairs found in 9 moves."), std::string::npos);
	// After Enter the missed cards are face down again, by their places.
	const std::size_t enter = got.screen.find("Press Enter to go on. ");
	// The screen between the Enter prompt and move 2 must show position 0's place face down again.
	const std::string next = got.screen.substr(enter, got.screen.find("move 2: ") - enter);
	EXPECT_NE(next.find("[ " + place_name(place_of(0)) + " ]"), std::string::npos) << next;
	EXPECT_NE(got.screen.find("\x1b[1;31m"), std::string::npos) << "a miss in red";
	EXPECT_TRUE(nothing_left());
}

TEST_F(OnATerminal, CtrlCRemovesTheScratchFolderAndNoColourMeansNone)
{
	const terminal_run got =
		play_on_terminal(root.path(), {"--seed", std::to_string(seed)}, false,
				 {{"move 1: ", typed(0, 2)}, {"Press Enter to go on. ", "\x03"}});
	// 130 is 128 plus SIGINT's 2, from the Ctrl-C that the terminal turns into a signal; even so,
	// jogar's scratch folder must be gone.
	EXPECT_EQ(got.status, 130) << got.screen;
	EXPECT_TRUE(nothing_left());
	// With NO_COLOR set, neither bold nor dim sequences are drawn.
	EXPECT_EQ(got.screen.find("\x1b[1;"), std::string::npos);
	EXPECT_EQ(got.screen.find("\x1b[2m"), std::string::npos);
}

// jogar under tmux, as a player sees it: its pane, and the pane's whole
// history, which keeps whatever scrolled off the terminal's own screen.
class InTmux : public OnATerminal {
protected:
	// Stops the server so no tmux outlives the test.
	void TearDown() override { (void)tmux({"kill-server"}); }
	std::string tmux(std::vector<std::string> args)
	{
		// Its own socket in a scratch folder and /dev/null as the config keep this server apart
		// from any other tmux and from user settings.
		args.insert(args.begin(),
			    {"-S", (sockets.path() / "tmux").string(), "-f", "/dev/null"});
		constexpr std::size_t cap = 1 << 20;
		return expect_value(run_process({"/usr/bin/tmux",
						 args,
						 sockets.path(),
						 {},
						 std::chrono::seconds(10),
						 cap}))
			.out;
	}
	// The pane (its history too, when asked) once it shows `text`;
	// polled for at most 10 s.
	std::string pane(const std::string &text, bool history = false)
	{
		// 100 tries 100 ms apart make the 10 s limit.
		for (int poll = 0; poll < 100; ++poll) {
			// "-S -" starts the capture at the beginning of the history, "0" at the top of the
			// visible pane.
			std::string now = tmux({"capture-pane", "-p", "-S", history ? "-" : "0"});
			if (now.find(text) != std::string::npos)
				return now;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		ADD_FAILURE() << "no \"" << text << "\" in the pane:\n"
			      << tmux({"capture-pane", "-p", "-S", "-"});
		return "";
	}
	scratch_folder sockets;
};

TEST_F(InTmux, NoFaceIsLeftInTheScrollbackAndCtrlZDrawsTheGameAgain)
{
	if (!fs::exists("/usr/bin/tmux") || !fs::exists("/bin/bash"))
		GTEST_SKIP() << "no tmux or no bash";
	// A shell with job control, as a player's terminal has.
	tmux({"new-session", "-d", "-x", "80", "-y", "30", "/bin/bash --norc --noprofile -i"});
	// Starts jogar from the shell's command line, with NO_COLOR and TMPDIR set and a fixed seed,
	// as a player would.
	tmux({"send-keys",
	      "NO_COLOR=1 TMPDIR=" + root.path().string() + " " JOGAR_PROGRAM " --seed " +
		      std::to_string(seed),
	      "Enter"});
	pane("move 1:");
	const std::string miss = typed(0, 2);
	// Drops the CR from typed and sends tmux's Enter key instead.
	tmux({"send-keys", miss.substr(0, miss.size() - 1), "Enter"});
	// A cell opening with "(  " is a card face up, so the missed pair is showing.
	EXPECT_NE(pane("Press Enter to go on.").find("(  "), std::string::npos) << "the miss, up";
	tmux({"send-keys", "Enter"});
	// After Enter, the whole history, not only the screen, must hold no face-up card.
	EXPECT_EQ(pane("move 2:", true).find("(  "), std::string::npos);
	// Stopped, the shell's screen; brought back, the game's, drawn again.
	tmux({"send-keys", "C-z"});
	pane("Stopped");
	tmux({"send-keys", "fg", "Enter"});
	pane("move 2:");
	// Left with Ctrl-D: its summary stays, and no face anywhere.
	tmux({"send-keys", "C-d"});
	// Its one move was the miss, so the summary counts 1 move and no pairs.
	const std::string left = pane("Game left after 1 moves, 0 pairs found.", true);
	EXPECT_EQ(left.find("(  "), std::string::npos) << left;
	tmux({"send-keys", "echo status=$?", "Enter"});
	// Leaving with Ctrl-D gives exit status 2 here too, as on the pseudo-terminal.
	pane("status=2");
	EXPECT_TRUE(nothing_left());
}
#endif

} // namespace
