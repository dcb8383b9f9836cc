// The engine on arbitrary requests: the first byte picks the action, the
// rest is the body as a client sent it. Whatever the bytes, the strict
// reader accepts only what its rules allow, the engine answers without
// failing, a refusal changes nothing, a change moves the version on by one,
// and the game it leaves reads back from its saved form as it was.
#include <cstdint>
#include <string>

#include "body.h"
#include "engine.h"
#include "property.h"
#include "saved.h"

namespace {

constexpr int action_count = 8;

// A game under way: two players, a pair found, a card face up.
game game_under_way()
{
	game g = new_game("0123456789abcdef0123456789abcdef", 42);
	g.players.push_back({"Bia", computer_level::easy, 0});
	request r;
	r.what = action::flip;
	r.first = 3;
	g = *apply(g, r).after;
	return g;
}

void check_read(const request &r)
{
	const bool places =
		r.first >= -1 && r.first < card_count && r.second >= -1 && r.second < card_count;
	require(places, "places on the board");
	require(!r.version || *r.version >= 0, "a version from 0");
	require(!r.players.empty() && r.players.size() <= max_players, "one to four players");
	bool person = false;
	for (const player &p : r.players) {
		person = person || p.computer == computer_level::none;
		require(p.computer != computer_level::none ||
				(p.name.size() <= max_name_bytes &&
				 (r.players.size() == 1 || !p.name.empty())),
			"a name within its bytes");
	}
	require(person, "a person among the players");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size == 0)
		return 0;
	const auto what = static_cast<action>(data[0] % action_count);
	const std::string body(reinterpret_cast<const char *>(data) + 1, size - 1);
	result<request, refusal> r = read_body(what, body);
	if (!r) {
		require(!r.error().reason.empty(), "a refusal says why");
		return 0;
	}
	check_read(*r);
	static const game before = game_under_way();
	const outcome o = apply(before, *r);
	const outcome done =
		o.is == outcome::kind::needs_verdict ? apply_verdict(before, *r, o.move, 1, "") : o;
	if (done.is == outcome::kind::refused) {
		require(!done.after && !done.change, "a refusal changes nothing");
		require(!refusal_text(done).empty(), "a refusal says why");
		return 0;
	}
	if (done.change) {
		require(done.after && done.after->version == before.version + 1,
			"a change moves the version on by one");
		const result<game> back = read_saved(saved_form(*done.after));
		require(back && saved_form(*back) == saved_form(*done.after),
			"the game reads back as it was");
	}
	return 0;
}
