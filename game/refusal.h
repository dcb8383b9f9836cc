// Why a request is refused, as one value wherever it is made: its kind
// (which decides the status a server answers with), a code that names it
// for a program, its parameters (which pair, which face, which limit) and
// its text for a person who reads English. The page says each refusal in
// the player's language from its code and parameters; the text is the
// same refusal's words for a log, the terminal and an older page.
#ifndef MEMORIA_GAME_REFUSAL_H
#define MEMORIA_GAME_REFUSAL_H

#include <nlohmann/json.hpp>
#include <string>

#include "failure.h"

// Every refusal that the engine and the server's API give. Its name in
// the API is refusal_code_name's.
enum class refusal_code : unsigned char {
	// A request's body.
	bad_body,
	bad_name, // params: most (bytes)
	// The cards.
	no_such_card,
	game_over,
	already_found,
	already_face_up,
	same_card_twice,
	second_card_next,
	// Turns, seats and versions.
	stale_version, // the answer holds the game's state as it is now
	no_seat,
	not_your_turn,
	seat_not_taken,
	computers_turn,
	not_computers_turn,
	no_free_seat,
	no_rematch,
	// Pausing.
	paused,
	pause_alone_only,
	not_under_way,
	not_paused,
	// Games and what only a server has.
	no_such_game,
	no_such_deck,
	server_only,
	damaged_game,
	// The judge; the move is not counted.
	judge_failed,
	judge_late,
	// A deck file. params, where the fault is at a card: pair and face,
	// each from 1.
	bad_deck,
	deck_too_large, // params: most_mib
	bad_text,       // params: field ("title", "text", "alt"), most (characters)
	bad_picture,
	shared_face, // params: other_pair
	// The caps.
	games_full,
	browser_games_full,
	address_games_full,
	waiting_games_full,
	decks_full,
	browser_decks_full,
	address_decks_full,
	// The API's own.
	bad_create_key,
	create_key_spent,
	bad_browser_id,
	store_unavailable,
	server_failed,
	// The server's transport, before any route.
	no_such_path,
	method_not_allowed,
	json_only,
	websocket_only,
	not_http,
	too_slow,
	headers_too_large,
	body_too_large,
	cross_origin,
	busy,
};

struct refusal : failure {
	refusal_code code = refusal_code::server_failed;
	nlohmann::json params = nlohmann::json::object();
};

// The refusal of that code, its kind the code's, with its text and
// parameters.
refusal refuse(refusal_code code, std::string text,
	       nlohmann::json params = nlohmann::json::object());

// A failure that was not the engine's to name (a system call, the store):
// refused with a code by its kind.
refusal refuse(refusal_code code, const failure &why);

// The code's name in the API: "no_such_card", "bad_deck", ...
const char *refusal_code_name(refusal_code code);

#endif
