// Making a game: its seed, and the key that makes a create sent again
// answer with the game the first one made.
#include "games.h"

#include <cstdint>

#include "digest.h"
#include "errors.h"
#include "metrics.h"
#include "sent_decks.h"
#include "text.h"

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
constexpr std::size_t secret_digits = 32;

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
		return keyed_digest(s.secret, std::string(label) + "\n" + sender + "\n" + key)
			.substr(0, secret_digits);
	};
	keyed_create made{derived("create"), derived("token"), derived("invite")};
	if (made.lookup.empty())
		return failure{"the server has no secret to key a create with"};
	return made;
}

// A game as a create answers with it, shown to `seat` on two devices.
api_answer shown_to(const stored_game &g, std::optional<int> seat, std::int64_t now_ms)
{
	request show;
	show.now_ms = now_ms;
	show.seat = seat;
	api_answer shown = answer_of(g.play, show, apply(g.play, show));
	shown.body["places"] = card_count;
	return shown;
}

// A create sent again with its key: the game the first one made, as it is
// now, with the creator's token and the invitation again, while nothing has
// been played and the invitation is unspent; a conflict after that, for
// the token of a begun game is no longer to be had by asking.
http_reply made_before(game_service &s, const std::string &id, const request &r,
		       const std::string &token, const std::string &invite)
{
	const result<stored_game, http_reply> loaded = load_game(s, id);
	if (!loaded)
		return loaded.error();
	const stored_game &g = *loaded;
	if (g.play.started_ms != 0 || (!g.seats.empty() && g.invite.empty()))
		return refused(refusal_code::create_key_spent,
			       "the game that this Idempotency-Key made has begun; make a new one "
			       "with a new key");
	api_answer shown =
		shown_to(g, g.seats.empty() ? std::nullopt : std::optional<int>(0), r.now_ms);
	if (!g.seats.empty())
		shown.body["token"] = token;
	if (!g.invite.empty())
		shown.body["invite"] = invite;
	shown.status = status_created;
	return answered(shown);
}

const char *const no_deck = "no such deck";

// A new game for the create `r`, kept with its key's secrets: its ID and
// its answer, or the ID of the game the key made before (`before`); or
// the answer that says why not.
struct new_game_kept {
	// cppcheck-suppress unusedStructMember
	std::string id;
	bool before = false;
	api_answer answer;
};

result<new_game_kept, http_reply> keep_new(game_service &s, const request &r,
					   const http_request &call, const keyed_create &secrets)
{
	const result<std::string> id = new_secret();
	const result<std::uint64_t> seed = new_seed();
	if (!id || !seed)
		return refused(refusal_code::server_failed, "the system's random source failed");
	const game fresh = new_game(*id, *seed);
	const outcome made = apply(fresh, r);
	stored_game g;
	g.play = *made.after;
	if (r.devices) {
		g.seats = {secret_digest(secrets.token), ""};
		g.invite = secret_digest(secrets.invite);
	}
	g.browser = browser_id(call.header("x-memoria-browser"));
	g.owner = call.client;
	const result<creation> kept = s.store->create(g, caps_at(s, r.now_ms), secrets.lookup);
	if (!kept)
		return store_failed(kept.error());
	if (!kept->made_before.empty())
		return new_game_kept{kept->made_before, true, {}};
	if (kept->no_deck)
		return refused(refusal_code::no_such_deck, no_deck);
	if (kept->full != no_room::none)
		return no_room_for(kept->full, !g.browser.empty());
	return new_game_kept{*id, false, answer_of(fresh, r, made)};
}

} // namespace

http_reply create_game(game_service &s, const request &r, const http_request &call)
{
	const result<std::string> key = create_key(call);
	if (!key)
		return refused(refusal_code::bad_create_key, key.error().reason);
	if (s.decks.count(r.deck) == 0 && r.deck.rfind(sent_deck_prefix, 0) != 0)
		return refused(refusal_code::no_such_deck, no_deck);
	const result<keyed_create> secrets = keyed(s, call, *key);
	if (!secrets)
		return refused(refusal_code::server_failed, secrets.error().reason);
	const result<new_game_kept, http_reply> made = keep_new(s, r, call, *secrets);
	if (!made)
		return made.error();
	if (made->before)
		return made_before(s, made->id, r, secrets->token, secrets->invite);
	api_answer answer = made->answer;
	if (r.devices) {
		// The one time the creator's token and the invitation are shown.
		answer.body["token"] = secrets->token;
		answer.body["invite"] = secrets->invite;
	}
	return answered(answer);
}

// A rematch's secrets are keyed digests of the server's secret and the
// finished game: whichever seat asks first makes it, each seat, asking
// first or again, gets its own seat's token (its seat in the finished game
// is its proof), and no invitation leaves the server. The other device
// hears of it on the finished game's socket, and asks for its seat.
http_reply make_rematch(game_service &s, const stored_game &old, int seat, const http_request &call)
{
	const auto derived = [&](const std::string &label) {
		return keyed_digest(s.secret, label + "\nrematch\n" + old.play.id)
			.substr(0, secret_digits);
	};
	const keyed_create secrets{derived("create"), derived("token 0"), derived("invite")};
	if (secrets.lookup.empty())
		return refused(refusal_code::server_failed,
			       "the server has no secret to key a create with");
	const std::string token = derived("token " + std::to_string(seat));
	request r = rematch_of(old.play);
	r.now_ms = unix_ms();
	const result<new_game_kept, http_reply> made = keep_new(s, r, call, secrets);
	if (!made)
		return made.error();
	if (!made->before && s.changed)
		s.changed(old.play.id, json_text({{"rematch", made->id}, {"by", seat}}));
	const result<stored_game, http_reply> loaded = load_game(s, made->id);
	if (!loaded)
		return loaded.error();
	const stored_game &g = *loaded;
	if (seat != 0 && !matches_digest(token, g.seats[1])) {
		request joining;
		joining.what = action::seat;
		joining.seat = seat;
		joining.now_ms = r.now_ms;
		const outcome seated = apply(g.play, joining);
		if (seated.is != outcome::kind::answered)
			return answered(answer_of(g.play, joining, seated));
		return take_seat(s, g, joining, seated, seat, token);
	}
	api_answer answer = shown_to(g, seat, r.now_ms);
	answer.body["token"] = token;
	if (!made->before)
		answer.status = status_created;
	return answered(answer);
}
