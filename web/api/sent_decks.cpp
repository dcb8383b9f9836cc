#include "sent_decks.h"

#include "deck.h"
#include "digest.h"
#include "errors.h"
#include "status.h"
#include "usage.h"

using nlohmann::json;

namespace {

http_reply deck_sent(const sent_deck &d)
{
	return {status_created,
		json_text({{"deck", d.name},
			   {"title", d.title},
			   {"language", d.language.empty() ? json() : json(d.language)}})};
}

// Why a sent deck is not kept, when a cap has no room for it.
http_reply no_room_for_deck(no_room full)
{
	if (full == no_room::store)
		return refused(refusal_code::decks_full,
			       "the server has no room for more decks; try again later");
	if (full == no_room::browser)
		return refused(refusal_code::browser_decks_full,
			       "this browser has sent too many decks; play one first, or wait an "
			       "hour");
	return refused(refusal_code::address_decks_full,
		       "too many decks were sent from this address; play one first, or wait an "
		       "hour");
}

} // namespace

http_reply send_deck(game_service &s, http_request call)
{
	sent_deck d{sent_deck_prefix + secret_digest(call.body),
		    "",
		    call.client,
		    browser_id(call.header("x-memoria-browser")),
		    unix_ms(),
		    "",
		    ""};
	// A deck kept already was read when it came: it is not read again.
	const result<std::optional<sent_deck>> kept = s.store->resend_deck(d.name, d.made_ms);
	if (!kept)
		return store_failed(kept.error());
	if (*kept)
		return deck_sent(**kept);
	// Nor is one that its sender has no room for.
	d.file = std::move(call.body);
	const result<no_room> room = s.store->deck_room(d, s.sent_decks);
	if (!room)
		return store_failed(room.error());
	if (*room != no_room::none)
		return no_room_for_deck(*room);
	const auto read = read_deck(d.file);
	if (!read)
		return refused(read.error());
	d.title = read->title;
	d.language = read->language;
	const result<no_room> stored = s.store->keep_deck(d, s.sent_decks);
	if (!stored)
		return store_failed(stored.error());
	if (*stored != no_room::none)
		return no_room_for_deck(*stored);
	return deck_sent(d);
}

http_reply serve_sent_deck(game_service &s, const std::string &name,
			   const std::string &if_none_match)
{
	const std::string etag = "\"" + name + "\"";
	http_reply reply{status_not_modified, ""};
	reply.etag = etag;
	reply.cache = "no-cache";
	// A copy that its ETag names is still good while the store keeps the
	// deck: a page asks so before it sends a deck again.
	if (if_none_match == etag) {
		const result<bool> kept = s.store->has_deck(name);
		if (!kept)
			return store_failed(kept.error());
		if (*kept)
			return reply;
	}
	const result<std::optional<std::string>> file = s.store->load_deck(name);
	if (!file)
		return store_failed(file.error());
	if (!*file)
		return refused(refusal_code::no_such_deck, "no such deck");
	reply.status = status_ok;
	reply.body = **file;
	return reply;
}
