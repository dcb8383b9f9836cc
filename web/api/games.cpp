#include "games.h"

#include <cstdint>
#include <system_error>
#include <utility>

#include "body.h"
#include "deck.h"
#include "digest.h"
#include "errors.h"
#include "files.h"
#include "metrics.h"
#include "sql.h"
#include "status.h"
#include "text.h"
#include "usage.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

result<std::uint64_t> new_seed()
{
	unsigned char bytes[sizeof(std::uint64_t)];
	if (auto got = random_bytes(bytes, sizeof bytes); !got)
		return got.error();
	std::uint64_t seed = 0;
	constexpr int byte_bits = 8;
	for (const unsigned char b : bytes)
		seed = (seed << byte_bits) | b;
	return seed;
}

// The seat whose token a request carries, if any.
std::optional<int> seat_of(const stored_game &g, const std::string &token)
{
	for (std::size_t i = 0; i < g.seats.size(); ++i) {
		if (matches_digest(token, g.seats[i]))
			return static_cast<int>(i);
	}
	return std::nullopt;
}

} // namespace

http_reply store_failed(const failure &why)
{
	report(why.reason);
	return why.kind == failure_kind::unavailable
		       ? refused(refusal_code::store_unavailable,
				 "the games cannot be reached just now; try again")
		       : refused(refusal_code::server_failed, "the server failed; try again");
}

namespace {

// The game that `id` names as the store has it; without one, the answer
// that says why: the store failed, or there is no such game.
struct loaded_game {
	std::optional<stored_game> game;
	http_reply refusal;
};

loaded_game load_game(game_service &s, const std::string &id)
{
	const auto began = std::chrono::steady_clock::now();
	auto loaded = s.store->load(id);
	metrics().observe(move_stages, {{"stage", "store_read"}}, seconds_since(began));
	if (!loaded)
		return {std::nullopt, store_failed(loaded.error())};
	if (!*loaded)
		return {std::nullopt, refused(*no_such_game().refused)};
	return {std::move(*loaded), {}};
}

} // namespace

std::string browser_id(const std::string &sent)
{
	constexpr std::size_t id_digits = 32;
	return is_lower_hex(sent, id_digits) ? sent : "";
}

namespace {

// The engine's outcome for a request on a stored game, with the judge's
// verdict when it asks for one: memoria judges the move in a folder of its
// own, removed after it. The reason of a failure names board positions,
// which give the faces away: the operator reads it, the player does not.
outcome applied(const game_service &s, const stored_game &g, const request &r)
{
	outcome o = apply(g.play, r);
	if (o.is != outcome::kind::needs_verdict)
		return o;
	const auto began = std::chrono::steady_clock::now();
	const int first = judge_position(g.play, o.move.first);
	const int second = judge_position(g.play, o.move.second);
	const result<fs::path> dir = make_scratch_folder((s.scratch / "move").string());
	const result<judgement> judged = !dir ? result<judgement>(dir.error())
					 : s.helpers != nullptr
						 ? s.helpers->ask(*dir, first, second)
						 : ask_memoria(s.judge, *dir, first, second);
	std::error_code ignored;
	if (dir)
		fs::remove_all(*dir, ignored);
	metrics().observe(move_stages, {{"stage", "judge"}}, seconds_since(began));
	if (!judged) {
		const bool late = judged.error().kind == failure_kind::judge_late;
		metrics().add(judge_failures, {{"kind", late ? "timed_out" : "failed"}});
		report("game " + g.play.id + ": " + judged.error().reason);
		return judge_failed(late);
	}
	return apply_verdict(g.play, r, o.move, judged->verdict, utf8_from_cp1252(judged->message));
}

// The key a client may send with a create, so that a retry of it makes no
// second game: 32 to 64 letters, digits, '-' or '_' (a UUID is one), or
// none.
result<std::string> create_key(const http_request &call)
{
	const std::string key = call.header("idempotency-key");
	constexpr std::size_t shortest = 32;
	constexpr std::size_t longest = 64;
	const bool fits =
		key.empty() ||
		(key.size() >= shortest && key.size() <= longest &&
		 key.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
				       "ABCDEFGHIJKLMNOPQRSTUVWXYZ-_") == std::string::npos);
	if (!fits)
		return failure{"Idempotency-Key is not 32 to 64 letters, digits, '-' or '_'",
			       failure_kind::refused};
	return key;
}

// A create's key is its sender's alone: the browser's that sent it, or
// without a browser's ID its address's. What the store keeps of it, and the
// seat token and invitation drawn from it (so that a retry is given them
// too), are keyed digests of the server's secret, the sender and the key:
// the same key from anyone else names another game, and the store holds
// nothing that opens a seat.
struct keyed_create {
	std::string lookup; // kept in the store; empty without a key
	// cppcheck-suppress unusedStructMember
	std::string token;
	// cppcheck-suppress unusedStructMember
	std::string invite;
};

result<keyed_create> keyed(const game_service &s, const http_request &call, const std::string &key)
{
	if (key.empty()) {
		result<std::string> token = new_secret();
		result<std::string> invite = new_secret();
		if (!token || !invite)
			return failure{"the system's random source failed"};
		return keyed_create{"", *token, *invite};
	}
	const std::string browser = browser_id(call.header("x-memoria-browser"));
	const std::string sender =
		browser.empty() ? "address " + call.client : "browser " + browser;
	const auto derived = [&](const char *label) {
		constexpr std::size_t secret_digits = 32;
		return keyed_digest(s.secret, std::string(label) + "\n" + sender + "\n" + key)
			.substr(0, secret_digits);
	};
	keyed_create made{derived("create"), derived("token"), derived("invite")};
	if (made.lookup.empty())
		return failure{"the server has no secret to key a create with"};
	return made;
}

// Why a game may not be made or begun, in words that say what to do.
http_reply no_room_for(no_room full, bool named)
{
	using c = refusal_code;
	switch (full) {
	case no_room::store:
		return refused(c::games_full, "too many games are open; try again later");
	case no_room::browser:
		return refused(c::browser_games_full,
			       named ? "this browser has too many open games; finish one first"
				     : "too many open games from this address without a browser's "
				       "ID; finish one first");
	case no_room::address:
		return refused(c::address_games_full,
			       "too many open games from this address; finish one first");
	case no_room::waiting:
	case no_room::none:
		break;
	}
	return refused(c::waiting_games_full,
		       "too many games not yet begun from this address; begin one first");
}

// A create sent again with its key: the game the first one made, as it is
// now, with the creator's token and the invitation again, while nothing has
// been played and the invitation is unspent; a conflict after that, for
// the token of a begun game is no longer to be had by asking.
http_reply made_before(game_service &s, const std::string &id, const request &r,
		       const std::string &token, const std::string &invite)
{
	const loaded_game loaded = load_game(s, id);
	if (!loaded.game)
		return loaded.refusal;
	const stored_game &g = *loaded.game;
	if (g.play.started_ms != 0 || (!g.seats.empty() && g.invite.empty()))
		return refused(refusal_code::create_key_spent,
			       "the game that this Idempotency-Key made has begun; make a new one "
			       "with a new key");
	request show;
	show.now_ms = r.now_ms;
	if (!g.seats.empty())
		show.seat = 0;
	api_answer shown = answer_of(g.play, show, apply(g.play, show));
	shown.body["places"] = card_count;
	if (!g.seats.empty())
		shown.body["token"] = token;
	if (!g.invite.empty())
		shown.body["invite"] = invite;
	shown.status = status_created;
	return answered(shown);
}

// A new game, dealt from a seed of its own, for the players the request
// names; on two devices, the creator's seat and the link's invitation.
http_reply create(game_service &s, const request &r, const http_request &call)
{
	const result<std::string> key = create_key(call);
	if (!key)
		return refused(refusal_code::bad_create_key, key.error().reason);
	const char *const no_deck = "no such deck";
	if (s.decks.count(r.deck) == 0 && r.deck.rfind(sent_deck_prefix, 0) != 0)
		return refused(refusal_code::no_such_deck, no_deck);
	result<std::string> id = new_secret();
	result<std::uint64_t> seed = new_seed();
	const result<keyed_create> secrets = keyed(s, call, *key);
	if (!id || !seed)
		return refused(refusal_code::server_failed, "the system's random source failed");
	if (!secrets)
		return refused(refusal_code::server_failed, secrets.error().reason);
	const std::string &token = secrets->token;
	const std::string &invite = secrets->invite;
	const game fresh = new_game(*id, *seed);
	const outcome made = apply(fresh, r);
	api_answer answer = answer_of(fresh, r, made);
	stored_game g;
	g.play = *made.after;
	if (r.devices) {
		g.seats = {secret_digest(token), ""};
		g.invite = secret_digest(invite);
	}
	g.browser = browser_id(call.header("x-memoria-browser"));
	g.owner = call.client;
	const result<creation> kept = s.store->create(g, caps_at(s, r.now_ms), secrets->lookup);
	if (!kept)
		return store_failed(kept.error());
	if (!kept->made_before.empty())
		return made_before(s, kept->made_before, r, token, invite);
	if (kept->no_deck)
		return refused(refusal_code::no_such_deck, no_deck);
	if (kept->full != no_room::none)
		return no_room_for(kept->full, !g.browser.empty());
	if (r.devices) {
		// The one time the creator's token and the invitation are shown.
		answer.body["token"] = token;
		answer.body["invite"] = invite;
	}
	return answered(answer);
}

// The friend's device takes the free seat with the invitation of its link.
http_reply take_seat(game_service &s, const stored_game &g, const request &r, const outcome &seated,
		     int seat)
{
	const result<std::string> token = new_secret();
	if (!token)
		return refused(refusal_code::server_failed, token.error().reason);
	const result<bool> taken =
		s.store->take_seat(g.play.id, g.invite, seat, secret_digest(*token), *seated.after);
	if (!taken)
		return store_failed(taken.error());
	if (!*taken)
		return refused(refusal_code::no_free_seat, "that invitation holds no free seat");
	api_answer answer = answer_of(g.play, r, seated);
	answer.body["token"] = *token;
	// The other device hears that its friend has come.
	if (s.changed)
		s.changed(g.play.id, json_text({{"seated", seat},
						{"seats", answer.body["seats"]},
						{"players", answer.body["players"]},
						{"version", g.play.version}}));
	return answered(answer);
}

http_reply change_game(game_service &s, const stored_game &g, const request &r);

// What the outcome says, once kept if it changed the game.
http_reply answer_outcome(game_service &s, const stored_game &g, const request &r, const outcome &o)
{
	if (o.is == outcome::kind::repeated) {
		const auto kept = s.store->answer_at(g.play.id, o.repeat_of);
		if (!kept)
			return store_failed(kept.error());
		if (!*kept)
			return store_failed({"game " + g.play.id + " lacks the answer of version " +
					     std::to_string(o.repeat_of)});
		return {status_ok, **kept};
	}
	const api_answer reply = answer_of(g.play, r, o);
	if (!o.change)
		return answered(reply);
	stored_game after = g;
	after.play = *o.after;
	const std::string answer = json_text(reply.body);
	// The first card turned makes the game take room, if there is room.
	std::optional<store_caps> begins;
	if (g.play.started_ms == 0 && after.play.started_ms != 0)
		begins = caps_at(s, r.now_ms);
	const auto began = std::chrono::steady_clock::now();
	const result<keeping> kept =
		s.store->keep_change(after, {*o.change, o.message, answer}, begins);
	metrics().observe(move_stages, {{"stage", "store_keep"}}, seconds_since(began));
	if (!kept)
		return store_failed(kept.error());
	if (kept->full != no_room::none)
		return no_room_for(kept->full, !g.browser.empty());
	if (kept->kept) {
		const auto told = std::chrono::steady_clock::now();
		if (s.changed)
			s.changed(g.play.id, answer);
		metrics().observe(move_stages, {{"stage", "announce"}}, seconds_since(told));
		return {reply.status, answer};
	}
	// Another change came first: the request is answered as one made from
	// the version it was checked against.
	request again = r;
	again.version = g.play.version;
	const loaded_game now = load_game(s, g.play.id);
	if (!now.game)
		return now.refusal;
	return change_game(s, *now.game, again);
}

http_reply change_game(game_service &s, const stored_game &g, const request &r)
{
	return answer_outcome(s, g, r, applied(s, g, r));
}

} // namespace

void game_service::measure() const
{
	metrics().set(under_way, {}, static_cast<double>(busy));
	metrics().set(worker_queue, {}, static_cast<double>(queued));
}

http_reply check_health(game_service &s)
{
	const database_deadline deadline(std::chrono::steady_clock::now() + health_wait);
	const result<success> pinged = s.store->ping();
	if (!pinged) {
		report("health: " + pinged.error().reason);
		return refused(refusal_code::store_unavailable, "the store does not answer");
	}
	return {status_ok, R"({"healthy":true})"};
}

store_caps caps_at(const game_service &s, std::int64_t now_ms)
{
	const auto ms = [](auto span) {
		return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
	};
	store_caps caps;
	caps.open_since_ms = now_ms - ms(s.open_for);
	caps.waiting_since_ms = now_ms - ms(waiting_for);
	caps.invited_since_ms = now_ms - ms(invited_for);
	caps.max_games = s.max_games;
	caps.per_browser = caps.without_browser = s.max_games_per_browser;
	caps.per_address = s.max_games_per_client;
	caps.waiting_per_address = max_waiting_per_client;
	return caps;
}

result<std::optional<int>> seat_holding(game_service &s, const std::string &id,
					const std::string &token)
{
	const loaded_game loaded = load_game(s, id);
	if (!loaded.game)
		return failure{json::parse(loaded.refusal.body).value("error", "")};
	return seat_of(*loaded.game, token);
}

std::string change_message(const std::string &id, const std::string &answer)
{
	return R"({"type":"change","game":")" + id + R"(","answer":)" + answer + "}";
}

std::string reread_message(const std::string &id)
{
	return R"({"type":"reread","game":")" + id + R"("})";
}

http_reply play(game_service &s, action what, const std::string &id, const http_request &call)
{
	result<request, refusal> r = read_body(what, call.body);
	if (!r)
		return refused(r.error());
	r->now_ms = unix_ms();
	if (what == action::create)
		return create(s, *r, call);
	const loaded_game loaded = load_game(s, id);
	if (!loaded.game)
		return loaded.refusal;
	const stored_game &g = *loaded.game;
	const std::string invite = call.header("x-memoria-invite");
	if (what != action::seat) {
		r->seat = seat_of(g, call.header("x-memoria-seat"));
		return change_game(s, g, *r);
	}
	// The invitation opens the seat that the creator's is not.
	const int invited = device_seats - 1;
	if (matches_digest(invite, g.invite))
		r->seat = invited;
	const outcome seated = apply(g.play, *r);
	if (seated.is != outcome::kind::answered)
		return answered(answer_of(g.play, *r, seated));
	return take_seat(s, g, *r, seated, invited);
}

http_reply show_bests(game_service &s, const http_request &call)
{
	const std::string id = browser_id(call.header("x-memoria-browser"));
	if (id.empty())
		return refused(refusal_code::bad_browser_id,
			       "X-Memoria-Browser is not a browser's ID");
	const auto bests = s.store->bests(id);
	if (!bests)
		return store_failed(bests.error());
	json list = json::array();
	for (const best_scores &b : *bests)
		list.push_back({{"kind", b.kind},
				{"games", b.games},
				{"fewest_moves", b.fewest_moves},
				{"shortest_ms", b.shortest_ms},
				{"wins", b.wins}});
	return {status_ok, json_text({{"bests", list}})};
}
