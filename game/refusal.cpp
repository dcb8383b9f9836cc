/*
 * Turns each refusal code into a refusal: a constexpr table holds every code's name in the API and
 * its failure kind, in the enum's order, so a code's value is its own index into the table. Two
 * compile-time checks hold that order and the table's size. One refuse overload builds a refusal
 * from a code and text. The other builds one from a failure and keeps that failure's own kind.
 * refusal_code_name reads the same table.
 */
#include "refusal.h"

#include <iterator>
#include <utility>

namespace {

// One row of the table; code is stored beside its name and kind only so that in_order can prove
// each row sits at its code's index.
struct code_entry {
	const char *name;
	failure_kind kind;
	refusal_code code;
};

using k = failure_kind;
using c = refusal_code;

// Each code once: its name in the API and its kind.
constexpr code_entry codes[] = {
	{"bad_body", k::refused, c::bad_body},
	{"bad_name", k::refused, c::bad_name},
	{"no_such_card", k::conflict, c::no_such_card},
	{"game_over", k::conflict, c::game_over},
	{"already_found", k::conflict, c::already_found},
	{"already_face_up", k::conflict, c::already_face_up},
	{"same_card_twice", k::conflict, c::same_card_twice},
	{"second_card_next", k::conflict, c::second_card_next},
	{"stale_version", k::conflict, c::stale_version},
	{"no_seat", k::forbidden, c::no_seat},
	{"not_your_turn", k::forbidden, c::not_your_turn},
	{"seat_not_taken", k::conflict, c::seat_not_taken},
	{"computers_turn", k::conflict, c::computers_turn},
	{"not_computers_turn", k::conflict, c::not_computers_turn},
	{"no_free_seat", k::forbidden, c::no_free_seat},
	{"no_rematch", k::conflict, c::no_rematch},
	{"paused", k::conflict, c::paused},
	{"pause_alone_only", k::conflict, c::pause_alone_only},
	{"not_under_way", k::conflict, c::not_under_way},
	{"not_paused", k::conflict, c::not_paused},
	{"no_such_game", k::not_found, c::no_such_game},
	{"no_such_deck", k::not_found, c::no_such_deck},
	{"server_only", k::unsupported, c::server_only},
	{"damaged_game", k::broken, c::damaged_game},
	{"judge_failed", k::judge_failed, c::judge_failed},
	{"judge_late", k::judge_late, c::judge_late},
	{"bad_deck", k::refused, c::bad_deck},
	{"deck_too_large", k::refused, c::deck_too_large},
	{"bad_text", k::refused, c::bad_text},
	{"bad_picture", k::refused, c::bad_picture},
	{"shared_face", k::refused, c::shared_face},
	{"games_full", k::unavailable, c::games_full},
	{"browser_games_full", k::too_many, c::browser_games_full},
	{"address_games_full", k::too_many, c::address_games_full},
	{"waiting_games_full", k::too_many, c::waiting_games_full},
	{"decks_full", k::unavailable, c::decks_full},
	{"browser_decks_full", k::too_many, c::browser_decks_full},
	{"address_decks_full", k::too_many, c::address_decks_full},
	{"bad_create_key", k::refused, c::bad_create_key},
	{"create_key_spent", k::conflict, c::create_key_spent},
	{"bad_browser_id", k::refused, c::bad_browser_id},
	{"store_unavailable", k::unavailable, c::store_unavailable},
	{"server_failed", k::broken, c::server_failed},
	{"no_such_path", k::not_found, c::no_such_path},
	{"method_not_allowed", k::not_allowed, c::method_not_allowed},
	{"json_only", k::unsupported_type, c::json_only},
	{"websocket_only", k::upgrade_required, c::websocket_only},
	{"not_http", k::refused, c::not_http},
	{"too_slow", k::too_slow, c::too_slow},
	{"headers_too_large", k::headers_too_large, c::headers_too_large},
	{"body_too_large", k::too_large, c::body_too_large},
	{"cross_origin", k::forbidden, c::cross_origin},
	{"busy", k::unavailable, c::busy},
};

// With in_order below, this makes the lookup valid: the rows must number busy's value plus one, so
// an enum code with no row, or an extra row, stops the build.
static_assert(std::size(codes) == static_cast<std::size_t>(refusal_code::busy) + 1,
	      "every code has its entry");

const code_entry &entry_of(refusal_code code)
{
	// No bounds check: the two static_asserts prove that row i holds code i. For example,
	// no_such_card is row 2, so a code whose value is 2 lands on its own entry.
	return codes[static_cast<std::size_t>(code)];
}

// The table is in the enum's order, so that a code is its own index.
constexpr bool in_order()
{
	for (std::size_t i = 0; i < std::size(codes); ++i) {
		// This runs at compile time, and the first row out of place makes the static_assert fail.
		if (static_cast<std::size_t>(codes[i].code) != i)
			return false;
	}
	return true;
}
static_assert(in_order(), "the codes' table is in the enum's order");

} // namespace

refusal refuse(refusal_code code, std::string text, nlohmann::json params)
{
	refusal r;
	r.reason = std::move(text);
	// The kind always comes from the table here; the caller gives only the code, the text and the
	// params.
	r.kind = entry_of(code).kind;
	r.code = code;
	r.params = std::move(params);
	return r;
}

refusal refuse(refusal_code code, const failure &why)
{
	refusal r = refuse(code, why.reason);
	// The failure's kind replaces the table's kind for this code, so the caller's code sets only
	// the name. The failure's reason becomes the text.
	r.kind = why.kind;
	return r;
}

const char *refusal_code_name(refusal_code code)
{
	// The name is a string literal from the table, so the pointer stays valid for the whole
	// program.
	return entry_of(code).name;
}
