/*
 * Runs the API's requests on stored games. play reads the body, loads the game from the store and
 * sends create, rematch, seat and other actions their own way. A change goes through applied,
 * which runs the engine and asks the judge only when the engine needs a verdict. It then goes
 * through answer_outcome, which keeps the change in the store and announces it through s.changed.
 * Store errors become refusals through store_failed, and caps_at builds the limits the store
 * checks whenever a game takes room.
 */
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

// The seat whose token a request carries, if any.
std::optional<int> seat_of(const stored_game &g, const std::string &token)
{
	// Each stored seat is a digest, checked against the token in seat order, so the first seat
	// that matches is the one returned.
	for (std::size_t i = 0; i < g.seats.size(); ++i) {
		if (matches_digest(token, g.seats[i]))
			return static_cast<int>(i);
	}
	return std::nullopt;
}

} // namespace

// The reason goes only to the operator's report. Only an unavailable store gets the try-again
// refusal; every other kind becomes server_failed.
http_reply store_failed(const failure &why)
{
	report(why.reason);
	return why.kind == failure_kind::unavailable
		       ? refused(refusal_code::store_unavailable,
				 "the games cannot be reached just now; try again")
		       : refused(refusal_code::server_failed, "the server failed; try again");
}

// The store read is timed whatever its outcome. An error becomes store_failed's reply, and an
// empty optional becomes no_such_game's refusal.
result<stored_game, http_reply> load_game(game_service &s, const std::string &id)
{
	const auto began = std::chrono::steady_clock::now();
	auto loaded = s.store->load(id);
	metrics().observe(move_stages, {{"stage", "store_read"}}, seconds_since(began));
	if (!loaded)
		return store_failed(loaded.error());
	if (!*loaded)
		return refused(*no_such_game().refused);
	return std::move(**loaded);
}

// Keeps the sent value only when it is 32 lower-case hex digits; anything else becomes empty,
// which callers treat as no browser ID.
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
	// Only a needs_verdict outcome goes on to the judge; every other outcome is returned as the
	// engine gave it.
	outcome o = apply(g.play, r);
	if (o.is != outcome::kind::needs_verdict)
		return o;
	const auto began = std::chrono::steady_clock::now();
	const int first = judge_position(g.play, o.move.first);
	const int second = judge_position(g.play, o.move.second);
	// If the scratch folder cannot be made, its failure stands as the judgement's failure, and no
	// judge is asked.
	const result<fs::path> dir = make_scratch_folder((s.scratch / "move").string());
	// The helpers are used when set; otherwise memoria is run directly with s.judge.
	const result<judgement> judged = !dir ? result<judgement>(dir.error())
					 : s.helpers != nullptr
						 ? s.helpers->ask(*dir, first, second)
						 : ask_memoria(s.judge, *dir, first, second);
	// The folder is removed whether judging succeeded or not, and any error in removing it is
	// ignored.
	std::error_code ignored;
	if (dir)
		fs::remove_all(*dir, ignored);
	metrics().observe(move_stages, {{"stage", "judge"}}, seconds_since(began));
	if (!judged) {
		// A judge_late failure is counted as timed_out and passed to judge_failed; every other
		// failure is counted as failed.
		const bool late = judged.error().kind == failure_kind::judge_late;
		metrics().add(judge_failures, {{"kind", late ? "timed_out" : "failed"}});
		report("game " + g.play.id + ": " + judged.error().reason);
		return judge_failed(late);
	}
	// The judge's message is converted from CP1252 to UTF-8 before the engine applies the verdict.
	return apply_verdict(g.play, r, o.move, judged->verdict, utf8_from_cp1252(judged->message));
}

} // namespace

// Maps the cap the store hit to its refusal. named only changes the browser cap's wording, since
// games without a browser ID are held to the same count. waiting and none both fall through to the
// waiting refusal.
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

http_reply take_seat(game_service &s, const stored_game &g, const request &r, const outcome &seated,
		     int seat, const std::string &token)
{
	// The store seats the token's digest against g.invite together with the seated game. false
	// means the seat was not free, which is refused as no_free_seat.
	const result<bool> taken =
		s.store->take_seat(g.play.id, g.invite, seat, secret_digest(token), *seated.after);
	if (!taken)
		return store_failed(taken.error());
	if (!*taken)
		return refused(refusal_code::no_free_seat, "that invitation holds no free seat");
	api_answer answer = answer_of(g.play, r, seated);
	answer.body["token"] = token;
	// The other device hears that its friend has come.
	if (s.changed)
		s.changed(g.play.id, json_text({{"seated", seat},
						{"seats", answer.body["seats"]},
						{"players", answer.body["players"]},
						{"version", g.play.version}}));
	return answered(answer);
}

namespace {

// Declared ahead because answer_outcome retries a lost race through change_game.
http_reply change_game(game_service &s, const stored_game &g, const request &r);

// What the outcome says, once kept if it changed the game.
http_reply answer_outcome(game_service &s, const stored_game &g, const request &r, const outcome &o)
{
	// A repeated request gets the answer kept for the version it repeats, byte for byte. A kept
	// answer that is missing counts as a store failure.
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
	// An outcome with no change, such as a refusal, is answered without writing to the store.
	if (!o.change)
		return answered(reply);
	stored_game after = g;
	after.play = *o.after;
	const std::string answer = json_text(reply.body);
	// The first card turned makes the game take room, if there is room.
	std::optional<store_caps> begins;
	// Set only when this change starts the game, moving started_ms from 0, so the store checks the
	// caps just then.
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
	// The announced text and the reply body are the same string.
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
	const result<stored_game, http_reply> now = load_game(s, g.play.id);
	if (!now)
		return now.error();
	// The retry runs applied again, so a move that needs a verdict is judged again against the
	// reloaded game; this repeats for as long as other changes keep winning.
	return change_game(s, *now, again);
}

http_reply change_game(game_service &s, const stored_game &g, const request &r)
{
	return answer_outcome(s, g, r, applied(s, g, r));
}

} // namespace

// Publishes the counts of requests under way and queued as gauges.
void game_service::measure() const
{
	metrics().set(under_way, {}, static_cast<double>(busy));
	metrics().set(worker_queue, {}, static_cast<double>(queued));
}

http_reply check_health(game_service &s)
{
	// The ping runs under a deadline of health_wait from now.
	const database_deadline deadline(std::chrono::steady_clock::now() + health_wait);
	const result<success> pinged = s.store->ping();
	if (!pinged) {
		report("health: " + pinged.error().reason);
		return refused(refusal_code::store_unavailable, "the store does not answer");
	}
	return {status_ok, R"({"healthy":true})"};
}

// Each window becomes a cutoff time. For example, with now_ms at 1,000,000 and open_for at 10
// minutes (600,000 ms), open_since_ms is 400,000. Browsers and address-only senders share one
// per-browser cap.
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

// A load refusal becomes a failure whose reason is the reply body's "error" text. An empty
// optional means the token holds no seat.
result<std::optional<int>> seat_holding(game_service &s, const std::string &id,
					const std::string &token)
{
	const result<stored_game, http_reply> loaded = load_game(s, id);
	if (!loaded)
		return failure{json::parse(loaded.error().body).value("error", "")};
	return seat_of(*loaded, token);
}

// The answer goes in as JSON text, not as a quoted string.
std::string change_message(const std::string &id, const std::string &answer)
{
	return R"({"type":"change","game":")" + id + R"(","answer":)" + answer + "}";
}

std::string reread_message(const std::string &id)
{
	return R"({"type":"reread","game":")" + id + R"("})";
}

std::string removed_message(const std::string &id)
{
	return R"({"type":"removed","game":")" + id + R"("})";
}

// now_ms always comes from the server clock, after the body is read. A create skips loading, since
// there is no game yet.
http_reply play(game_service &s, action what, const std::string &id, const http_request &call)
{
	result<request, refusal> r = read_body(what, call.body);
	if (!r)
		return refused(r.error());
	r->now_ms = unix_ms();
	if (what == action::create)
		return create_game(s, *r, call);
	const result<stored_game, http_reply> loaded = load_game(s, id);
	if (!loaded)
		return loaded.error();
	const stored_game &g = *loaded;
	const std::string invite = call.header("x-memoria-invite");
	if (what == action::rematch) {
		r->seat = seat_of(g, call.header("x-memoria-seat"));
		// The engine checks the rematch with the asking seat first; only an answered outcome goes
		// on to make it.
		const outcome asked = apply(g.play, *r);
		if (asked.is != outcome::kind::answered)
			return answered(answer_of(g.play, *r, asked));
		return make_rematch(s, g, *r->seat, call);
	}
	if (what != action::seat) {
		r->seat = seat_of(g, call.header("x-memoria-seat"));
		return change_game(s, g, *r);
	}
	// The invitation opens the seat that the creator's is not.
	const int invited = device_seats - 1;
	// Without a matching invitation, r's seat stays as read_body left it, and the engine decides.
	if (matches_digest(invite, g.invite))
		r->seat = invited;
	const outcome seated = apply(g.play, *r);
	if (seated.is != outcome::kind::answered)
		return answered(answer_of(g.play, *r, seated));
	// Each join draws a fresh token, which is shown only in take_seat's answer.
	const result<std::string> token = new_secret();
	if (!token)
		return refused(refusal_code::server_failed, token.error().reason);
	return take_seat(s, g, *r, seated, invited, *token);
}

http_reply show_bests(game_service &s, const http_request &call)
{
	// Bests require a valid browser ID; there is no fallback to the client's address.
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
