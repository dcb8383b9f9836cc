// jogar: a whole game in the terminal, every move judged by memoria through
// the connector file, as a game front end would do it. The cards are dealt
// to the sixteen places in a random order (the same one for the same seed);
// moves are read from stdin, two places a line, and each is sent to memoria
// as the board positions of those cards. Up to four take turns, people and a
// computer opponent. On a terminal the board is drawn in place; otherwise
// the game is told line by line, for scripts. jogar(6) is its manual.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "board_text.h"
#include "deal.h"
#include "engine.h"
#include "exchange.h"
#include "files.h"
#include "jogar_options.h"
#include "terminal.h"
#include "text.h"
#include "usage.h"

namespace fs = std::filesystem;

namespace {

const char legend[] = "[n] face down at position n, (v) face up this move, v found\n";

// How the game is shown: drawn in place on a terminal, or line by line,
// with the values of the cards or the faces of a deck.
struct view {
	bool live = false;
	bool colour = false;
	const deck *cards = nullptr;
};

const char title[] = "Find the eight pairs: type two places a move, for example A1 B2.\n\n";

// What the screen says of the last move until the next is typed: its words,
// and its two cards, up (a pair just found stays marked until then).
struct told {
	std::string said;
	table_shown shown;
};

// The whole screen, drawn in place: the board, whose turn, what happened,
// and what is asked.
void redraw(const view &v, const game &g, const told &last, const std::string &asked)
{
	table_shown shown = last.shown;
	shown.colour = v.colour;
	shown.cards = v.cards;
	std::string pairs = "Moves: " + std::to_string(g.moves) +
			    "   Pairs left: " + std::to_string(g.pairs_left) + "\n";
	if (g.players.size() > 1)
		pairs += scores(g);
	draw_frame(title + draw_table(g, shown) + "\n" + pairs + last.said + asked);
}

bool only_blanks(const std::string &line)
{
	return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The next move that the person at the turn types and the game allows,
// starting from a line typed already (at "Press Enter"), if any; nothing
// once the input has ended.
std::optional<request> ask_move(const view &v, const game &g, told last, std::string line)
{
	bool typed = !only_blanks(line);
	for (;;) {
		const std::string asked = (g.players.size() > 1 ? name_of_turn(g) + ", " : "") +
					  "move " + std::to_string(g.moves + 1) +
					  (v.live ? ": " : ", two positions: ");
		if (v.live)
			redraw(v, g, last, asked);
		else
			std::cout << asked << std::flush;
		if (!typed && !std::getline(std::cin, line))
			return std::nullopt;
		typed = false;
		result<request> move = read_entry(line);
		std::string refused;
		if (move) {
			move->now_ms = unix_ms();
			// The engine is asked first: what it refuses is said, not judged.
			const outcome allowed = apply(g, *move);
			if (allowed.is == outcome::kind::needs_verdict)
				return *move;
			refused = "refused: " + refusal_text(allowed) + "\n";
		} else {
			refused = "refused: " + move.error().reason + "\n";
		}
		last = {refused, {}};
		if (!v.live)
			std::cout << refused;
	}
}

// On a terminal, waits for Enter before the next turn, so that the player
// sees the cards of a miss, or the computer's move, and then no more. A move
// typed there instead is the next person's; while the computer plays next,
// it is refused. Nothing once the input has ended.
std::optional<std::string> go_on(const view &v, const game &g, const told &last)
{
	told shown = last;
	for (;;) {
		redraw(v, g, shown, "Press Enter to go on. ");
		std::string line;
		if (!std::getline(std::cin, line))
			return std::nullopt;
		if (only_blanks(line) || !computers_turn(g))
			return line;
		shown.said = last.said +
			     "refused: the computer plays next; press Enter to see its move\n";
	}
}

// The judge's own words, and what they mean to the player.
std::string meaning_of(const judgement &judged)
{
	const std::string words = utf8_from_cp1252(judged.message);
	const std::string said = "\xE2\x80\x9C" + words.substr(0, words.find_last_not_of(' ') + 1) +
				 "\xE2\x80\x9D: ";
	return said + (judged.verdict == 1 ? "a pair!" : "not a pair.") + "\n";
}

// A move played: the engine's outcome and memoria's verdict.
struct played {
	outcome applied;
	// cppcheck-suppress unusedStructMember ; read through result's ->
	judgement judged;
};

// Plays a request that needs the judge: memoria rules on the two cards the
// engine names, and the engine counts its verdict.
result<played> judge_move(const judge_setup &judge, const fs::path &dir, const game &g,
			  const request &r)
{
	const outcome asked = apply(g, r);
	if (asked.is != outcome::kind::needs_verdict)
		return failure{"the move was not the judge's to rule on"};
	const result<judgement> judged =
		ask_memoria(judge, dir, judge_position(g, asked.move.first),
			    judge_position(g, asked.move.second));
	if (!judged)
		return judged.error();
	return played{
		apply_verdict(g, r, asked.move, judged->verdict, utf8_from_cp1252(judged->message)),
		*judged};
}

// The computer's move, chosen from what it has seen: its first card is
// turned and shown to it before it chooses the second.
result<played> computer_move(const judge_setup &judge, const fs::path &dir, game &g)
{
	request step;
	step.what = action::computer;
	step.now_ms = unix_ms();
	const outcome first = apply(g, step);
	if (!first.after)
		return failure{"the computer could not turn a card: " + refusal_text(first)};
	g = *first.after;
	step.now_ms = unix_ms();
	return judge_move(judge, dir, g, step);
}

// How the computer's move is told, before its verdict.
std::string computer_said(const view &v, const game &g, int first, int second)
{
	const std::string places = v.live ? place_name(first) + " " + place_name(second)
					  : std::to_string(first) + " " + std::to_string(second);
	return name_of_turn(g) + ", move " + std::to_string(g.moves + 1) + ": " + places + "\n";
}

// How a game ended: its status, the reason of a failure, and its summary.
struct game_end {
	int status = 0;
	std::string why;
	std::string summary;
};

game_end input_ended(const view &v, const game &g)
{
	if (!v.live)
		std::cout << "\n";
	return {2, "input ended before the game did", summary_of(g)};
}

// The move just judged (`before` is the game it was made on), shown. Line
// by line: the board, the judge's message and the pairs. On a terminal its
// words and its two cards stay up: a miss, or the computer's move, until the
// player goes on (a line typed there instead is the next move, `typed`); a
// person's pair until the next move is typed. False once the input has ended.
bool show_move(const view &v, const game &g, const game &before, const played &move, told &last,
	       std::string &typed)
{
	const int first = move.applied.move.first;
	const int second = move.applied.move.second;
	const std::string said =
		computers_turn(before) ? computer_said(v, before, first, second) : "";
	if (!v.live) {
		std::cout << said << draw_board(g, first, second, v.cards)
			  << "memoria: " << utf8_from_cp1252(move.judged.message) << "\n";
		if (g.players.size() > 1)
			std::cout << scores(g);
		return true;
	}
	const bool missed = move.judged.verdict != 1;
	// A face cut short in its cell is given whole here.
	const std::string faces =
		v.cards == nullptr
			? ""
			: place_name(first) + ": " + face_words(g, first, v.cards) + "   " +
				  place_name(second) + ": " + face_words(g, second, v.cards) + "\n";
	last = {said + faces + meaning_of(move.judged), {first, second, missed, false}};
	if (finished(g) || (!missed && said.empty()))
		return true;
	const std::optional<std::string> line = go_on(v, g, last);
	if (!line)
		return false;
	typed = *line;
	last = {};
	return true;
}

// One game, to its end or until the input ends.
game_end play(const view &v, const judge_setup &judge, const fs::path &dir, const jogar_options &o,
	      std::uint64_t seed)
{
	request create;
	create.what = action::create;
	create.players = players_of(o);
	create.now_ms = unix_ms();
	game g = *apply(new_game("", seed), create).after;
	if (!v.live)
		std::cout << legend << draw_board(g, -1, -1, v.cards);
	told last;
	std::string typed;
	while (!finished(g)) {
		if (v.live)
			keep_summary(summary_of(g));
		const game before = g;
		std::optional<request> asked;
		if (!computers_turn(g) && !(asked = ask_move(v, g, last, std::move(typed))))
			return input_ended(v, g);
		typed.clear();
		const result<played> move =
			asked ? judge_move(judge, dir, g, *asked) : computer_move(judge, dir, g);
		if (!move || !move->applied.after)
			return {1, move ? refusal_text(move->applied) : move.error().reason,
				summary_of(g)};
		g = *move->applied.after;
		if (!show_move(v, g, before, *move, last, typed))
			return input_ended(v, g);
	}
	if (v.live)
		redraw(v, g, {last.said + ending(g), last.shown}, "Play again? [y/N] ");
	else
		std::cout << draw_board(g, -1, -1, v.cards) << ending(g);
	return {0, "", summary_of(g)};
}

// On a terminal, after a game: another, or not.
bool again(const view &v)
{
	if (!v.live)
		return false;
	std::string line;
	return std::getline(std::cin, line) && !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

// The deck of the file named, if one is.
result<std::optional<deck>> deck_named(const fs::path &file)
{
	if (file.empty())
		return std::optional<deck>();
	const result<std::string> text = read_file(file, max_deck_bytes);
	if (!text)
		return text.error();
	auto read = read_deck(*text);
	if (!read)
		return failure{file.string() + ": " + read.error().reason};
	return std::optional<deck>(std::move(*read));
}

// The folder to play in: the one named, made if need be, or a fresh one.
result<fs::path> game_folder(const jogar_options &o)
{
	if (o.dir.empty())
		return make_scratch_folder("jogar");
	fs::path dir = fs::absolute(o.dir);
	std::error_code error;
	fs::create_directories(dir, error);
	if (error)
		return failure{"cannot work in " + dir.string() + ": " + error.message()};
	return dir;
}

// The game's life from the command line to its exit status. On a terminal
// each game is drawn on a screen of its own, and its summary left on the
// terminal's own when it ends or is left.
int run_jogar(int argc, char **argv)
{
	const result<jogar_options> parsed = parse_jogar_options(argc, argv);
	if (const int status = command_line_status("jogar", jogar_usage, argc, argv, parsed.ok(),
						   parsed ? "" : parsed.error().reason);
	    status >= 0)
		return status;
	const jogar_options &o = *parsed;
	judge_setup judge;
	judge.program = o.memoria.empty() ? installed_memoria(own_folder(argv[0]))
					  : fs::absolute(o.memoria);
	const result<std::optional<deck>> cards = deck_named(o.deck_file);
	if (!cards) {
		report(cards.error().reason);
		return 2;
	}
	const result<fs::path> folder = game_folder(o);
	if (!folder) {
		report(folder.error().reason);
		return 2;
	}
	const fs::path &dir = *folder;
	// The game goes on without it: only an interruption would leave the
	// folder, or a face on the screen.
	if (!handle_interruptions(o.dir.empty() ? dir : fs::path()))
		report("Ctrl-C would leave " + dir.string() + " behind");
	view v;
	v.cards = *cards ? &**cards : nullptr;
	v.live = live_terminal();
	v.colour = v.live && colour_wanted();
	if (!v.live)
		std::cout << "Playing in " << dir.string() << " with " << judge.program.string()
			  << "\n";
	// Another game deals afresh: by the next seed, when one was given.
	std::uint64_t seed = o.seeded ? o.seed : random_seed();
	game_end end;
	for (;;) {
		if (v.live)
			enter_game_screen();
		end = play(v, judge, dir, o, seed);
		const bool more = end.status == 0 && again(v);
		if (v.live) {
			leave_game_screen();
			std::cout << end.summary << std::flush;
		}
		if (!more)
			break;
		seed = o.seeded ? seed + 1 : random_seed();
	}
	if (!end.why.empty())
		report(end.why);
	std::error_code ignored;
	if (o.dir.empty())
		fs::remove_all(dir, ignored);
	return end.status;
}

} // namespace

// A failure that the C++ library reports by throwing (memory) ends the game
// with one line, never an abort.
int main(int argc, char **argv)
{
	try {
		return run_jogar(argc, argv);
	} catch (const std::exception &e) {
		report(e.what());
		return 1;
	}
}
