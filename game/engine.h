// The rules of the table as one engine that every front end runs: the
// terminal game, the server and the page that plays on its device. A request
// is applied to a game's state; what comes back is the new state with the
// change to keep, or a refusal, or, for the second
// card of a move, the two places whose verdict the judge must give first.
// The engine never waits and never judges: the front end asks memoria and
// hands the verdict to apply_verdict. The clock is handed in with each
// request. What a front end sends back is made from the outcome by
// answers.h.
#ifndef MEMORIA_GAME_ENGINE_H
#define MEMORIA_GAME_ENGINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game.h"
#include "refusal.h"

// Every request the table knows.
enum class action { create, show, flip, move, computer, pause, resume, seat, rematch };

struct request {
	action what = action::show;
	int first = -1;  // the card of a flip; a move's first card
	int second = -1; // a move's second card
	// The version the request was made from, when it names one: a change
	// made from an older one is refused or, repeated, answered again.
	std::optional<std::int64_t> version;
	// For a game on two devices, the seat of the device that asks, when it
	// holds one.
	std::optional<int> seat;
	std::int64_t now_ms = 0;
	// For a new game: its players, whether on two devices, and its deck;
	// for a seat taken, the one player its device names, if it names one.
	std::vector<player> players{player{}};
	bool devices = false;
	std::string deck = built_in_deck;
};

// A move's two cards, by their places: what the judge is asked about, and
// what its verdict is applied to.
struct judged_move {
	int first = -1;
	int second = -1;
};

struct outcome {
	enum class kind {
		answered,      // `after` and `change` when it changed the game
		refused,       // `refused` says why
		repeated,      // the change made at `repeat_of` again: give the answer kept for it
		needs_verdict, // ask the judge about `move` (judge_position gives the board's
			       // positions), then apply_verdict with the same move
	};
	kind is = kind::answered;
	std::optional<refusal> refused;
	std::optional<game> after;           // the state it leaves, when it changed it
	std::optional<logged_change> change; // what the log keeps of it
	std::int64_t repeat_of = 0;
	judged_move move;
	std::string message; // the judge's, for a move judged, in UTF-8
};

// The state of a new game for a create: its ID and seed, its deal drawn
// from the seed.
game new_game(std::string id, std::uint64_t seed);

// Applies the request to the game (for a create, to new_game's). A
// rematch changes nothing: answered, it may be made (rematch_of).
outcome apply(const game &g, const request &r);

// The create of a finished game's rematch: its people, by their names, on
// two devices again, with its deck.
request rematch_of(const game &g);

// Finishes a request whose move needed the judge, with the move its
// needs_verdict outcome named, the verdict (1 for a pair) and the judge's
// message in UTF-8.
outcome apply_verdict(const game &g, const request &r, judged_move move, int verdict,
		      const std::string &message);

// What the judge said of a move, named from its message (in UTF-8): front
// ends show its words as it wrote them, and say what they mean by this.
enum class judged { match, no_match, already_found, locked, other };
judged judged_by(const std::string &message);

// The places whose card may be turned next, by the rules that refuse a
// flip (found, face up already, the game over): what a front end offers.
// Whose turn it is and a pause are the request's to say.
std::vector<int> turnable_places(const game &g);

// The board position the judge knows a place by.
int judge_position(const game &g, int place);

// The text of a refusal; empty for any other outcome.
std::string refusal_text(const outcome &o);

// The refusal of a request that names a game the front end does not have.
outcome no_such_game();

// The refusal of a move whose judge failed, or was too late; the move is
// not counted.
outcome judge_failed(bool late);

// The one refusal that a front end without a server gives for what only the
// server has (two devices, seats, bests).
outcome server_only();

#endif
