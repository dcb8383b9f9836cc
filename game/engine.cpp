#include "engine.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "opponent.h"

namespace {

using code = refusal_code;

outcome refused(refusal why)
{
	outcome o;
	o.is = outcome::kind::refused;
	o.refused = std::move(why);
	return o;
}

outcome refused(refusal_code why, std::string text)
{
	return refused(refuse(why, std::move(text)));
}

// Why the card at a place cannot be turned now, or nothing.
std::optional<refusal> card_refusal(const game &g, int place)
{
	if (place < 0 || place >= card_count)
		return refuse(code::no_such_card, "no such card", {{"place", place}});
	if (finished(g))
		return refuse(code::game_over, "the game is over");
	if (g.found[static_cast<std::size_t>(place)])
		return refuse(code::already_found, "a card already found", {{"place", place}});
	return std::nullopt;
}

std::optional<refusal> move_refusal(const game &g, judged_move m)
{
	if (m.first == m.second)
		return refuse(code::same_card_twice, "the same card twice");
	auto refusal = card_refusal(g, m.first);
	return refusal ? refusal : card_refusal(g, m.second);
}

// Why the card at a place cannot be turned next: as the first card of a
// move, or as the second beside the one face up.
std::optional<refusal> flip_refusal(const game &g, int place)
{
	if (!g.pending)
		return card_refusal(g, place);
	if (place == *g.pending)
		return refuse(code::already_face_up, "that card is already face up",
			      {{"place", place}});
	return move_refusal(g, {*g.pending, place});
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
	return refused(code::stale_version, "the game has changed since that version");
}

// A request of a person to change the cards, refused or not.
std::optional<outcome> persons_refusal(const game &g, const request &r)
{
	if (on_devices(g) && !r.seat)
		return refused(code::no_seat, "this device holds no seat in the game");
	if (auto late = stale(g, r))
		return late;
	if (on_devices(g) && *r.seat != g.turn && !finished(g))
		return refused(code::not_your_turn, "it is the other player's turn");
	if (std::find(g.seated.begin(), g.seated.end(), false) != g.seated.end())
		return refused(code::seat_not_taken, "the other seat is not taken yet");
	if (computers_turn(g))
		return refused(code::computers_turn, "it is the computer's turn");
	if (paused(g))
		return refused(code::paused, "the game is paused");
	return std::nullopt;
}

// A change made to the game: its time, its version, its line in the log.
outcome changed(const game &g, game after, logged_change change, const request &r)
{
	after.changed_ms = r.now_ms;
	if (after.started_ms == 0 && change.kind == change_kind::cards)
		after.started_ms = r.now_ms;
	change.version = g.version;
	after.version = g.version + 1;
	after.log.push_back(change);
	outcome o;
	o.after = std::move(after);
	o.change = change;
	return o;
}

// The judge must rule on the move before it counts.
outcome needs_verdict(judged_move move)
{
	outcome o;
	o.is = outcome::kind::needs_verdict;
	o.move = move;
	return o;
}

// Turns the card at a place: the first of a move, shown at once, or the
// second, which the judge must rule on with the first.
outcome flip(const game &g, const request &r, int place)
{
	if (auto why = flip_refusal(g, place))
		return refused(*why);
	if (!g.pending) {
		game after = g;
		after.pending = place;
		return changed(g, std::move(after), {0, change_kind::cards, g.turn, place, -1, -1},
			       r);
	}
	return needs_verdict({*g.pending, place});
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
	if (auto why = persons_refusal(g, r))
		return *why;
	return flip(g, r, r.first);
}

outcome person_moves(const game &g, const request &r)
{
	if (auto why = persons_refusal(g, r))
		return *why;
	if (g.pending)
		return refused(code::second_card_next,
			       "a card is face up: turn the move's second card");
	if (auto why = move_refusal(g, {r.first, r.second}))
		return refused(*why);
	return needs_verdict({r.first, r.second});
}

outcome computer_flips(const game &g, const request &r)
{
	if (auto late = stale(g, r))
		return *late;
	if (finished(g))
		return refused(code::game_over, "the game is over");
	if (!computers_turn(g))
		return refused(code::not_computers_turn, "it is not the computer's turn");
	if (paused(g))
		return refused(code::paused, "the game is paused");
	return flip(g, r, computers_choice(g));
}

// A game with one person at it, alone or against the computer, may be
// paused: no one else waits on it.
bool pausable(const game &g)
{
	return !on_devices(g) &&
	       std::count_if(g.players.begin(), g.players.end(), [](const player &p) {
		       return p.computer == computer_level::none;
	       }) == 1;
}

outcome set_paused(const game &g, const request &r)
{
	const bool pausing = r.what == action::pause;
	if (!pausable(g))
		return refused(code::pause_alone_only, "only a game of one person can be paused");
	if (auto late = stale(g, r))
		return *late;
	game after = g;
	if (pausing) {
		if (g.started_ms == 0 || finished(g) || paused(g))
			return refused(code::not_under_way,
				       "the game is not under way, or paused already");
		after.paused_since_ms = r.now_ms;
	} else {
		if (!paused(g))
			return refused(code::not_paused, "the game is not paused");
		after.paused_ms += r.now_ms - g.paused_since_ms;
		after.paused_since_ms = 0;
	}
	const logged_change change{0, pausing ? change_kind::pause : change_kind::resume, g.turn};
	return changed(g, after, change, r);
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
	outcome o;
	o.after = std::move(made);
	return o;
}

// The device that the invitation of the link came from takes the free seat
// it opens (r.seat, when the invitation was the game's).
outcome take_seat(const game &g, const request &r)
{
	if (!r.seat || *r.seat < 0 || *r.seat >= static_cast<int>(g.seated.size()) ||
	    g.seated[static_cast<std::size_t>(*r.seat)])
		return refused(code::no_free_seat, "that invitation holds no free seat");
	if (auto late = stale(g, r))
		return *late;
	game after = g;
	after.seated[static_cast<std::size_t>(*r.seat)] = true;
	after.changed_ms = r.now_ms;
	// The friend's device names its player, when it gives a name.
	if (!r.players.empty() && !r.players.front().name.empty())
		after.players[static_cast<std::size_t>(*r.seat)].name = r.players.front().name;
	outcome o;
	o.after = std::move(after);
	return o;
}

// A rematch follows a finished game on two devices, asked for by one of
// its seats.
outcome rematch(const game &g, const request &r)
{
	if (!on_devices(g) || !finished(g))
		return refused(code::no_rematch,
			       "a rematch follows a finished game on two devices");
	if (!r.seat)
		return refused(code::no_seat, "this device holds no seat in the game");
	return {};
}

} // namespace

request rematch_of(const game &g)
{
	request r;
	r.what = action::create;
	r.devices = true;
	r.deck = g.deck;
	r.players.clear();
	for (const player &p : g.players)
		r.players.push_back({p.name, computer_level::none, 0});
	return r;
}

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
	case action::rematch:
		return rematch(g, r);
	case action::show:
		break;
	}
	return {};
}

outcome apply_verdict(const game &g, const request &r, judged_move move, int verdict,
		      const std::string &message)
{
	if (auto why = move_refusal(g, move))
		return refused(*why);
	const int first = move.first;
	const int second = move.second;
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
	outcome o = changed(g, std::move(after),
			    {0, change_kind::cards, g.turn, first, second, verdict}, r);
	o.move = move;
	o.message = message;
	return o;
}

std::vector<int> turnable_places(const game &g)
{
	std::vector<int> places;
	for (int place = 0; place < card_count; ++place) {
		if (!flip_refusal(g, place))
			places.push_back(place);
	}
	return places;
}

judged judged_by(const std::string &message)
{
	// The judge's messages, as a front end reads them: its Windows-1252
	// line in UTF-8 (C3 A1 is a-acute, C3 A3 a-tilde).
	if (message == "deu certo")
		return judged::match;
	if (message == "n\xC3\xA3o s\xC3\xA3o iguais ")
		return judged::no_match;
	if (message == "Algum desses valores j\xC3\xA1 foi achado")
		return judged::already_found;
	if (message == "travado")
		return judged::locked;
	return judged::other;
}

int judge_position(const game &g, int place)
{
	return g.deal[static_cast<std::size_t>(place)];
}

std::string refusal_text(const outcome &o)
{
	return o.refused ? o.refused->reason : "";
}

outcome no_such_game()
{
	return refused(code::no_such_game, "no such game");
}

outcome judge_failed(bool late)
{
	return late ? refused(code::judge_late, "the judge took too long; the move was not counted")
		    : refused(code::judge_failed, "the judge failed; the move was not counted");
}

outcome server_only()
{
	return refused(code::server_only,
		       "only the server has that: two devices, seats and bests need it");
}
