// The rules of the table as one engine that every front end runs: the
// terminal game, the server and the page that plays on its device. A request
// is applied to a game's state; what comes back is the new state with the
// change to keep and the answer to give, or a refusal, or, for the second
// card of a move, the two places whose verdict the judge must give first.
// The engine never waits and never judges: the front end asks memoria and
// hands the verdict to apply_verdict. The clock is handed in with each
// request.
#ifndef MEMORIA_GAME_ENGINE_H
#define MEMORIA_GAME_ENGINE_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "game.h"
#include "status.h"

// Every request the table knows.
enum class action { create, show, flip, move, computer, pause, resume, seat };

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

// The JSON library's move checks its invariant with a function that the
// analysis cannot prove never throws; it does not.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct outcome {
	enum class kind {
		answered, // `answer` with `status`; `after` and `change` when it changed
		refused,  // `status` and `answer`: {"error": ...}, and the state for a 409 of a
			  // stale version
		repeated, // the change made at `repeat_of` again: give the answer kept for it
		needs_verdict, // ask the judge about `judge_first` and `judge_second`, then
			       // apply_verdict
	};
	kind is = kind::answered;
	int status = status_ok;
	nlohmann::json answer;
	std::optional<game> after;           // the state it leaves, when it changed it
	std::optional<logged_change> change; // what the log keeps of it
	std::int64_t repeat_of = 0;
	int judge_first = -1; // board positions, not places
	int judge_second = -1;
};

// The state of a new game for a create: its ID and seed, its deal drawn
// from the seed.
game new_game(std::string id, std::uint64_t seed);

// Applies the request to the game (for a create, to new_game's).
outcome apply(const game &g, const request &r);

// Finishes a request that needed the judge, with its verdict (1 for a pair)
// and its message in UTF-8.
outcome apply_verdict(const game &g, const request &r, int verdict, const std::string &message);

// The text of a refusal; empty for any other outcome.
std::string refusal_text(const outcome &o);

// The state that every player may see: never a face that no move has shown.
nlohmann::json visible_state(const game &g, std::int64_t now_ms);

// JSON text of an answer, invalid UTF-8 replaced rather than refused.
std::string json_text(const nlohmann::json &value);

// An action by the name that routes and the page give it, and back.
std::optional<action> action_named(const std::string &name);
const char *action_name(action what);

// The refusal of a request that names a game the front end does not have.
outcome no_such_game();

// The refusal of a move whose judge failed, or was too late; the move is
// not counted.
outcome judge_failed(bool late);

// The one refusal that a front end without a server gives for what only the
// server has (two devices, seats, bests).
outcome server_only();

#endif
