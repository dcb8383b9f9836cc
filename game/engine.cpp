#include "engine.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "opponent.h"
#include "status.h"

using nlohmann::json;

namespace {

outcome refuse(int status, const std::string &text)
{
	outcome o;
	o.is = outcome::kind::refused;
	o.status = status;
	o.answer = {{"error", text}};
	return o;
}

outcome answered(int status, json answer)
{
	outcome o;
	o.status = status;
	o.answer = std::move(answer);
	return o;
}

// Why the card at a place cannot be turned now, or nothing.
std::optional<std::string> card_refusal(const game &g, int place)
{
	if (place < 0 || place >= card_count)
		return "no such card";
	if (finished(g))
		return "the game is over";
	if (g.found[static_cast<std::size_t>(place)])
		return "a card already found";
	return std::nullopt;
}

std::optional<std::string> move_refusal(const game &g, int first, int second)
{
	if (first == second)
		return "the same card twice";
	auto refusal = card_refusal(g, first);
	return refusal ? refusal : card_refusal(g, second);
}

// Why the card at a place cannot be turned next: as the first card of a
// move, or as the second beside the one face up.
std::optional<std::string> flip_refusal(const game &g, int place)
{
	if (!g.pending)
		return card_refusal(g, place);
	if (place == *g.pending)
		return "that card is already face up";
	return move_refusal(g, *g.pending, place);
}

// Whether a change in the log is the one a request asks for again.
bool same_change(const game &g, const logged_change &c, const request &r)
{
	switch (r.what) {
	case action::flip:
		return c.kind == change_kind::cards &&
		       (c.second < 0 ? c.first : c.second) == r.first;
	case action::move:
		return c.kind == change_kind::cards && c.first == r.first && c.second == r.second;
	case action::computer:
		// The computer's step at a version is whatever it chose there:
		// people cannot change the game on its turn.
		return c.kind == change_kind::cards &&
		       g.players[static_cast<std::size_t>(c.player)].computer !=
			       computer_level::none;
	case action::pause:
		return c.kind == change_kind::pause;
	case action::resume:
		return c.kind == change_kind::resume;
	default:
		return false;
	}
}

// A request made from a version the game has left: the answer already
// given when it repeats the change made at that version, else a 409 with
// the game as it is now. Nothing when the request names no other version.
std::optional<outcome> stale(const game &g, const request &r)
{
	if (!r.version || *r.version == g.version)
		return std::nullopt;
	for (const logged_change &c : g.log) {
		if (c.version == *r.version && c.player >= 0 &&
		    c.player < static_cast<int>(g.players.size()) && same_change(g, c, r)) {
			outcome o;
			o.is = outcome::kind::repeated;
			o.repeat_of = c.version;
			return o;
		}
	}
	outcome o = refuse(status_conflict, "the game has changed since that version");
	o.answer["state"] = visible_state(g, r.now_ms);
	return o;
}

// A request of a person to change the cards, refused or not.
std::optional<outcome> persons_refusal(const game &g, const request &r)
{
	if (on_devices(g) && !r.seat)
		return refuse(status_forbidden, "this device holds no seat in the game");
	if (auto late = stale(g, r))
		return late;
	if (on_devices(g) && *r.seat != g.turn && !finished(g))
		return refuse(status_forbidden, "it is the other player's turn");
	if (std::find(g.seated.begin(), g.seated.end(), false) != g.seated.end())
		return refuse(status_conflict, "the other seat is not taken yet");
	if (computers_turn(g))
		return refuse(status_conflict, "it is the computer's turn");
	if (paused(g))
		return refuse(status_conflict, "the game is paused");
	return std::nullopt;
}

// A change made to the game: its time, its version, its line in the log.
outcome changed(const game &g, game after, logged_change change, const request &r, json answer)
{
	after.changed_ms = r.now_ms;
	if (after.started_ms == 0 && change.kind == change_kind::cards)
		after.started_ms = r.now_ms;
	change.version = g.version;
	after.version = g.version + 1;
	after.log.push_back(change);
	answer["version"] = after.version;
	// The game's time as of this answer, for a clock that runs on from it.
	answer["time_ms"] = playing_ms(after, r.now_ms);
	outcome o = answered(status_ok, std::move(answer));
	o.after = std::move(after);
	o.change = change;
	return o;
}

// A card shown face up: its place, its value and which of its pair's faces
// it wears.
json shown_card(const game &g, int place)
{
	return {{"place", place}, {"value", value_at(g, place)}, {"face", face_of(g, place)}};
}

// Turns the card at a place: the first of a move, shown at once, or the
// second, which the judge must rule on with the first.
outcome flip(const game &g, const request &r, int place)
{
	if (auto refused = flip_refusal(g, place))
		return refuse(status_conflict, *refused);
	if (!g.pending) {
		game after = g;
		after.pending = place;
		return changed(g, std::move(after), {0, change_kind::cards, g.turn, place, -1, -1},
			       r, shown_card(g, place));
	}
	outcome o;
	o.is = outcome::kind::needs_verdict;
	o.judge_first = g.deal[static_cast<std::size_t>(*g.pending)];
	o.judge_second = g.deal[static_cast<std::size_t>(place)];
	return o;
}

// The card the computer player at the turn turns next, from what it
// remembers of the faces the table has shown.
int computers_choice(const game &g)
{
	opponent o = remembered_by(g, g.turn);
	return g.pending ? choose_second(o, g, *g.pending) : choose_first(o, g);
}

outcome person_flips(const game &g, const request &r)
{
	if (auto refused = persons_refusal(g, r))
		return *refused;
	return flip(g, r, r.first);
}

outcome person_moves(const game &g, const request &r)
{
	if (auto refused = persons_refusal(g, r))
		return *refused;
	if (g.pending)
		return refuse(status_conflict, "a card is face up: turn the move's second card");
	if (auto refused = move_refusal(g, r.first, r.second))
		return refuse(status_conflict, *refused);
	outcome o;
	o.is = outcome::kind::needs_verdict;
	o.judge_first = g.deal[static_cast<std::size_t>(r.first)];
	o.judge_second = g.deal[static_cast<std::size_t>(r.second)];
	return o;
}

outcome computer_flips(const game &g, const request &r)
{
	if (auto late = stale(g, r))
		return *late;
	if (finished(g))
		return refuse(status_conflict, "the game is over");
	if (!computers_turn(g))
		return refuse(status_conflict, "it is not the computer's turn");
	return flip(g, r, computers_choice(g));
}

outcome set_paused(const game &g, const request &r)
{
	const bool pausing = r.what == action::pause;
	if (kind_of(g) != "alone")
		return refuse(status_conflict, "only a game alone can be paused");
	if (auto late = stale(g, r))
		return *late;
	game after = g;
	if (pausing) {
		if (g.started_ms == 0 || finished(g) || paused(g))
			return refuse(status_conflict,
				      "the game is not under way, or paused already");
		after.paused_since_ms = r.now_ms;
	} else {
		if (!paused(g))
			return refuse(status_conflict, "the game is not paused");
		after.paused_ms += r.now_ms - g.paused_since_ms;
		after.paused_since_ms = 0;
	}
	const logged_change change{0, pausing ? change_kind::pause : change_kind::resume, g.turn};
	return changed(g, after, change, r, visible_state(after, r.now_ms));
}

outcome create(const game &g, const request &r)
{
	game made = g;
	made.players = r.players;
	made.deck = r.deck;
	made.seated.clear();
	if (r.devices)
		made.seated = {true, false};
	made.made_ms = made.changed_ms = r.now_ms;
	json answer = visible_state(made, r.now_ms);
	answer["places"] = card_count;
	if (r.devices)
		answer["you"] = 0;
	outcome o = answered(status_created, std::move(answer));
	o.after = std::move(made);
	return o;
}

// The device that the invitation of the link came from takes the free seat
// it opens (r.seat, when the invitation was the game's).
outcome take_seat(const game &g, const request &r)
{
	if (!r.seat || *r.seat < 0 || *r.seat >= static_cast<int>(g.seated.size()) ||
	    g.seated[static_cast<std::size_t>(*r.seat)])
		return refuse(status_forbidden, "that invitation holds no free seat");
	if (auto late = stale(g, r))
		return *late;
	game after = g;
	after.seated[static_cast<std::size_t>(*r.seat)] = true;
	after.changed_ms = r.now_ms;
	// The friend's device names its player, when it gives a name.
	if (!r.players.empty() && !r.players.front().name.empty())
		after.players[static_cast<std::size_t>(*r.seat)].name = r.players.front().name;
	json answer = visible_state(after, r.now_ms);
	answer["you"] = *r.seat;
	outcome o = answered(status_ok, std::move(answer));
	o.after = std::move(after);
	return o;
}

} // namespace

game new_game(std::string id, std::uint64_t seed)
{
	game g;
	g.id = std::move(id);
	g.seed = seed;
	g.deal = deal_cards(seed);
	return g;
}

outcome apply(const game &g, const request &r)
{
	switch (r.what) {
	case action::create:
		return create(g, r);
	case action::flip:
		return person_flips(g, r);
	case action::move:
		return person_moves(g, r);
	case action::computer:
		return computer_flips(g, r);
	case action::pause:
	case action::resume:
		return set_paused(g, r);
	case action::seat:
		return take_seat(g, r);
	case action::show:
		break;
	}
	json state = visible_state(g, r.now_ms);
	if (r.seat)
		state["you"] = *r.seat;
	return answered(status_ok, std::move(state));
}

outcome apply_verdict(const game &g, const request &r, int verdict, const std::string &message)
{
	int first = r.first;
	int second = r.second;
	if (r.what != action::move) {
		first = g.pending.value_or(-1);
		second = r.what == action::computer ? computers_choice(g) : r.first;
	}
	if (auto refused = move_refusal(g, first, second))
		return refuse(status_conflict, *refused);
	game after = g;
	after.pending.reset();
	++after.moves;
	if (verdict == 1) {
		after.found[static_cast<std::size_t>(first)] = true;
		after.found[static_cast<std::size_t>(second)] = true;
		--after.pairs_left;
		++after.players[static_cast<std::size_t>(g.turn)].pairs;
	} else {
		after.turn = (g.turn + 1) % static_cast<int>(g.players.size());
	}
	after.changed_ms = r.now_ms;
	json answer = visible_state(after, r.now_ms);
	answer.erase("game");
	answer["first"] = first;
	answer["second"] = second;
	answer["values"] = {value_at(g, first), value_at(g, second)};
	answer["faces"] = {face_of(g, first), face_of(g, second)};
	answer["verdict"] = verdict;
	answer["message"] = message;
	return changed(g, std::move(after), {0, change_kind::cards, g.turn, first, second, verdict},
		       r, std::move(answer));
}

std::string refusal_text(const outcome &o)
{
	const auto text = o.answer.is_object() ? o.answer.find("error") : o.answer.end();
	return o.is == outcome::kind::refused && text != o.answer.end() && text->is_string()
		       ? text->get<std::string>()
		       : "";
}

json visible_state(const game &g, std::int64_t now_ms)
{
	json found = json::object();
	json faces = json::object();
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
		{"time_ms", playing_ms(g, now_ms)}};
}

std::string json_text(const json &value)
{
	return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

const char *const action_names[] = {"create",   "show",  "flip",   "move",
				    "computer", "pause", "resume", "seat"};

} // namespace

std::optional<action> action_named(const std::string &name)
{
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

outcome no_such_game()
{
	return refuse(status_not_found, "no such game");
}

outcome judge_failed(bool late)
{
	return late ? refuse(status_judge_late, "the judge took too long; the move was not counted")
		    : refuse(status_judge_failed, "the judge failed; the move was not counted");
}

outcome server_only()
{
	return refuse(status_not_implemented,
		      "only the server has that: two devices, seats and bests need it");
}
