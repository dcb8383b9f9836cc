// The decks that players send, kept by their digest within the caps of
// their sender and of the store.
#include "store.h"

#include "store_rows.h"

namespace {

// Which cap the deck's bytes would pass, as the store stands.
bool room_for_deck(sql_connection &db, const sent_deck &d, const deck_caps &caps, no_room &full,
		   failure &w)
{
	const auto bytes = static_cast<std::int64_t>(d.file.size());
	const char *const sum = "SELECT COALESCE(SUM(bytes), 0) FROM decks";
	sql_rows all;
	sql_rows of_owner;
	sql_rows of_browser;
	if (!db.run(sum, {}, &all, w) ||
	    !db.run(sum + std::string(" WHERE owner = $1"), {d.owner}, &of_owner, w) ||
	    !db.run(sum + std::string(" WHERE browser = $1"), {d.browser}, &of_browser, w))
		return false;
	full = count_of(all) + bytes > caps.total              ? no_room::store
	       : count_of(of_owner) + bytes > caps.per_address ? no_room::address
	       : !d.browser.empty() && count_of(of_browser) + bytes > caps.per_browser
		       ? no_room::browser
		       : no_room::none;
	return true;
}

} // namespace

result<no_room> game_store::deck_room(const sent_deck &d, const deck_caps &caps)
{
	no_room full = no_room::none;
	const auto ran = in_transaction(false, [&](sql_connection &db, failure &w) {
		return room_for_deck(db, d, caps, full, w);
	});
	if (!ran)
		return ran.error();
	return full;
}

result<std::optional<sent_deck>> game_store::resend_deck(const std::string &name,
							 std::int64_t now_ms)
{
	std::optional<sent_deck> found;
	const auto ran = in_transaction(true, [&](sql_connection &db, failure &w) {
		sql_rows kept;
		if (!db.run("UPDATE decks SET made_ms = $2 WHERE name = $1", {name, now_ms},
			    nullptr, w) ||
		    !db.run("SELECT title, language FROM decks WHERE name = $1", {name}, &kept, w))
			return false;
		// A deck kept before its title was (one that no longer passes
		// the reader) is read again.
		if (!kept.empty() && kept[0].size() == 2 && !kept[0][0].empty())
			found = sent_deck{name, "", "", "", now_ms, kept[0][0], kept[0][1]};
		return true;
	});
	if (!ran)
		return ran.error();
	return found;
}

result<no_room> game_store::keep_deck(const sent_deck &d, const deck_caps &caps)
{
	no_room full = no_room::none;
	const auto bytes = static_cast<std::int64_t>(d.file.size());
	const auto ran = in_transaction(true, [&](sql_connection &db, failure &w) {
		sql_rows kept;
		if (!db.lock_store(w) ||
		    !db.run("SELECT 1 FROM decks WHERE name = $1", {d.name}, &kept, w))
			return false;
		if (!kept.empty())
			return db.run("UPDATE decks SET made_ms = $2 WHERE name = $1",
				      {d.name, d.made_ms}, nullptr, w);
		return room_for_deck(db, d, caps, full, w) &&
		       (full != no_room::none ||
			db.run("INSERT INTO decks (name, file, bytes, owner, browser, made_ms, "
			       "title,"
			       " language) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
			       {d.name, d.file, bytes, d.owner, d.browser, d.made_ms, d.title,
				d.language},
			       nullptr, w));
	});
	if (!ran)
		return ran.error();
	return full;
}

result<std::optional<std::string>> game_store::load_deck(const std::string &name)
{
	const result<sql_rows> rows = read("SELECT file FROM decks WHERE name = $1", {name});
	if (!rows)
		return rows.error();
	if (rows->empty() || rows->front().empty())
		return std::optional<std::string>{};
	return std::optional<std::string>(rows->front().front());
}
