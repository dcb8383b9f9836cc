// The game API of jogar-web: each request is read by the engine's strict
// reader, applied by the engine to its game as the store has it, and every
// change is kept there before it is answered, so any server on the store can
// answer for any game, and a server killed at any instant loses no answered
// move. What the engine leaves to a server is here: the store, the judge
// (memoria in a folder made for the move alone and removed after it), the
// seats' secrets, the caps and the bests.
#ifndef MEMORIA_WEB_API_GAMES_H
#define MEMORIA_WEB_API_GAMES_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine.h"
#include "exchange.h"
#include "decks.h"
#include "http_server.h"
#include "judge_helpers.h"
#include "store.h"

// Where the handlers run: the caller hands work to its pool of threads.
using work_runner = std::function<void(std::function<void()> work)>;

// The caps by default, which the server's options start from: room for a
// class behind one address, each browser with a few games, while no few
// addresses fill the store (an IPv6 /63 is two addresses).
inline constexpr long default_max_games = 1000;
inline constexpr long default_max_games_per_browser = 20;
inline constexpr long default_max_games_per_client = 200;
inline constexpr std::chrono::minutes default_open_for{30};
// Games not yet begun (no card turned) take no room; so many wait from one
// address, for so long (a game on two devices a day from its last change,
// and while a socket follows it).
inline constexpr long max_waiting_per_client = 200;
inline constexpr std::chrono::minutes waiting_for{10};
inline constexpr std::chrono::hours invited_for{24};
// The bytes of sent decks kept for one browser, for one address and in all:
// a class behind one address may each send a deck or two, and no few
// addresses fill the store. A sent deck that no game plays with is kept
// this long.
inline constexpr long default_deck_mib_per_browser = 16;
inline constexpr long default_deck_mib_per_client = 128;
inline constexpr long default_deck_mib = 1024;
inline constexpr std::chrono::hours sent_deck_kept{1};
// How long the health check waits for the store.
inline constexpr std::chrono::seconds health_wait{1};

struct game_service {
	game_store *store = nullptr;
	std::filesystem::path scratch; // where each move's folder is made
	judge_setup judge;
	// Where memoria is started from, when the server made its helpers.
	judge_helpers *helpers = nullptr;
	// The decks it offers, read at start.
	deck_shelf decks;
	work_runner run;
	// Where sent decks are read: a thread or two of their own.
	work_runner run_decks;
	// The server's own secret (the store's, shared by every server on it),
	// from which a create's key is made its browser's alone.
	std::string secret;
	long max_games = default_max_games;
	// Per browser, and per address for the games made with no browser's ID.
	long max_games_per_browser = default_max_games_per_browser;
	long max_games_per_client = default_max_games_per_client;
	// A game takes room while it is unfinished and changed this recently.
	std::chrono::minutes open_for = default_open_for;
	// In bytes.
	deck_caps sent_decks{default_deck_mib_per_client * static_cast<long>(mib),
			     default_deck_mib_per_browser *static_cast<long>(mib),
			     default_deck_mib *static_cast<long>(mib)};
	std::atomic<std::size_t> busy{0};   // requests under way, for a clean stop
	std::atomic<std::size_t> queued{0}; // of those, waiting for a worker
	// Sets the gauges of the two counts above.
	void measure() const;
	// Told of each kept change, with its answer, from the thread that kept it.
	std::function<void(const std::string &id, const std::string &answer)> changed;
};

// Applies an action of the engine to the game `id` names (none for a
// create), as the request asks; run where it may wait (for the store, for
// the judge), never on the server's own thread. `id` never names a file.
http_reply play(game_service &service, action what, const std::string &id,
		const http_request &call);

// The caps as the store counts them at `now_ms`.
store_caps caps_at(const game_service &service, std::int64_t now_ms);

// 200 when the store answers within a second, else 503: for a load
// balancer, which sends no more requests to a server that cannot keep them.
http_reply check_health(game_service &service);

// A browser's bests in each kind of game: alone, against each level.
http_reply show_bests(game_service &service, const http_request &call);

// The seat of the game whose token this is, as the store has it; a failure
// says why in the words of the API's refusals.
result<std::optional<int>> seat_holding(game_service &s, const std::string &id,
					const std::string &token);

// A new game, dealt from a seed of its own, for the players the request
// names; on two devices, the creator's seat and the link's invitation.
http_reply create_game(game_service &s, const request &r, const http_request &call);
// The rematch of the finished game `old` on two devices, for its `seat`:
// made once, whichever seat asks first, and that seat's place in it.
http_reply make_rematch(game_service &s, const stored_game &old, int seat,
			const http_request &call);
// The friend's device takes its seat in `g`, with the seat's new token;
// the other device hears it.
http_reply take_seat(game_service &s, const stored_game &g, const request &r, const outcome &seated,
		     int seat, const std::string &token);

// The game that `id` names as the store has it; without one, the answer
// that says why: the store failed, or there is no such game.
result<stored_game, http_reply> load_game(game_service &s, const std::string &id);

// Why a game may not be made or begun, in words that say what to do.
http_reply no_room_for(no_room full, bool named);

// The store failed: the operator reads why (on stderr); the player is
// asked to retry, unless what the store holds is itself wrong.
http_reply store_failed(const failure &why);

// A browser's ID as it sends it: 32 lower-case hexadecimal digits, or none.
std::string browser_id(const std::string &sent);

// What a WebSocket that follows a game hears of a change: its answer.
std::string change_message(const std::string &id, const std::string &answer);
// What it hears when the server may have missed changes made on another
// server: to read the game again.
std::string reread_message(const std::string &id);
// The message that tells a game's sockets it has been removed, past its
// keeping.
std::string removed_message(const std::string &id);

#endif
