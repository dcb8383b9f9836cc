/*
 * Turns the engine's outcome, with the game and request, into the status and JSON body the API
 * answers with. answer_of picks the shape from the outcome: refusals go through refused_answer and
 * error_answer, a change of cards through cards_answer, and the rest through visible_state.
 * visible_state gives faces only for found places and the one pending card. Actions map to and
 * from their names by their position in one table.
 */
#include "answers.h"

#include <iterator>
#include <utility>

#include "status.h"

using nlohmann::json;

namespace {

// A card shown face up: its place, its value and which of its pair's faces
// it wears.
json shown_card(const game &g, int place)
{
	return {{"place", place}, {"value", value_at(g, place)}, {"face", face_of(g, place)}};
}

// The table is indexed by the enumerator's number, so its names must stay in the order of judged's
// enumerators.
const char *judged_name(judged what)
{
	static const char *const names[] = {"match", "no_match", "already_found", "locked",
					    "other"};
	return names[static_cast<std::size_t>(what)];
}

// The answer to a change of the cards: the card turned, or the move judged
// with the state it leaves.
json cards_answer(const game &after, const logged_change &change, const std::string &message,
		  std::int64_t now_ms)
{
	// A second place below zero marks a single card turned rather than a pair judged, so that
	// answer carries only that card, the version, the time and the places still turnable.
	if (change.second < 0) {
		json card = shown_card(after, change.first);
		card["version"] = after.version;
		// The game's time as of this answer, for a clock that runs on from it.
		card["time_ms"] = playing_ms(after, now_ms);
		card["turnable"] = turnable_places(after);
		return card;
	}
	// A judged move answers with the visible state without the game's id, plus both places, their
	// values and faces, the verdict, the message, and the outcome named from that message.
	json answer = visible_state(after, now_ms);
	answer.erase("game");
	answer["first"] = change.first;
	answer["second"] = change.second;
	answer["values"] = {value_at(after, change.first), value_at(after, change.second)};
	answer["faces"] = {face_of(after, change.first), face_of(after, change.second)};
	answer["verdict"] = change.verdict;
	answer["message"] = message;
	answer["outcome"] = judged_name(judged_by(message));
	return answer;
}

} // namespace

api_answer answer_of(const game &g, const request &r, const outcome &o)
{
	if (o.refused) {
		api_answer refused = refused_answer(*o.refused);
		// A request made from an older version learns the game as it is.
		if (o.refused->code == refusal_code::stale_version)
			refused.body["state"] = visible_state(g, r.now_ms);
		return refused;
	}
	// A change repeated is answered as it was, with the answer kept for it.
	if (o.is == outcome::kind::repeated)
		return {status_ok, nullptr};
	// Any other kind not yet answered, such as one still waiting for a verdict, gets a zero status
	// and a null body.
	if (o.is != outcome::kind::answered)
		return {};
	// The state shown is the game after the change when the outcome holds one, otherwise the game
	// as it was.
	const game &shown = o.after ? *o.after : g;
	if (o.change && o.change->kind == change_kind::cards)
		return {status_ok, cards_answer(shown, *o.change, o.message, r.now_ms)};
	json state = visible_state(shown, r.now_ms);
	// Creating answers with status_created and the board's place count; on two devices the creator
	// is told it holds seat 0.
	if (r.what == action::create) {
		state["places"] = card_count;
		if (r.devices)
			state["you"] = 0;
		return {status_created, std::move(state)};
	}
	// Only show and seat tell the requester its seat, and only when the request names one.
	if (r.seat && (r.what == action::show || r.what == action::seat))
		state["you"] = *r.seat;
	return {status_ok, std::move(state)};
}

json error_answer(const refusal &why)
{
	return {{"error", why.reason},
		{"code", refusal_code_name(why.code)},
		{"params", why.params}};
}

api_answer refused_answer(const refusal &why)
{
	return {status_of(why.kind), error_answer(why)};
}

json visible_state(const game &g, std::int64_t now_ms)
{
	json found = json::object();
	json faces = json::object();
	// Values and faces enter only for found places, keyed by the place as a string, so a face no
	// move has shown stays out.
	for (int p = 0; p < card_count; ++p) {
		if (g.found[static_cast<std::size_t>(p)]) {
			found[std::to_string(p)] = value_at(g, p);
			faces[std::to_string(p)] = face_of(g, p);
		}
	}
	json pending = nullptr;
	if (g.pending)
		pending = shown_card(g, *g.pending);
	json players = json::array();
	for (const player &p : g.players) {
		json computer = nullptr;
		if (p.computer != computer_level::none)
			computer = level_name(p.computer);
		players.push_back({{"name", p.name}, {"pairs", p.pairs}, {"computer", computer}});
	}
	json seats = nullptr;
	// seats stays null unless the game is on devices; then it lists, seat by seat, whether that
	// seat is taken.
	if (on_devices(g)) {
		seats = json::array();
		for (const bool taken : g.seated)
			seats.push_back(taken);
	}
	const bool over = finished(g);
	return {{"game", g.id},
		{"version", g.version},
		{"moves", g.moves},
		{"pairs_left", g.pairs_left},
		{"finished", over},
		{"deck", g.deck},
		{"found", found},
		{"faces", faces},
		{"pending", pending},
		{"players", players},
		{"turn", g.turn},
		{"winners", over ? json(leaders(g)) : json(nullptr)},
		{"seats", seats},
		{"paused", paused(g)},
		{"time_ms", playing_ms(g, now_ms)},
		{"turnable", turnable_places(g)}};
}

std::string json_text(const json &value)
{
	// Compact output, with invalid UTF-8 replaced so that dump does not throw on a bad byte in a
	// name.
	return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// An action's enumerator value is its index here, which both action_named and action_name rely on.
const char *const action_names[] = {"create", "show",   "flip", "move",   "computer",
				    "pause",  "resume", "seat", "rematch"};

} // namespace

std::optional<action> action_named(const std::string &name)
{
	// A linear search; an unknown name gives nullopt.
	for (std::size_t i = 0; i < std::size(action_names); ++i) {
		if (name == action_names[i])
			return static_cast<action>(i);
	}
	return std::nullopt;
}

const char *action_name(action what)
{
	return action_names[static_cast<std::size_t>(what)];
}
