// The decks that players send, kept by their digest within the caps of
// their sender and of the store.
#include "store.h"

#include "store_rows.h"

namespace {

// Which cap the deck's bytes would pass, as the store stands.
result<no_room> room_for_deck(sql_connection &db, const sent_deck &d, const deck_caps &caps)
{
	const auto bytes = static_cast<std::int64_t>(d.file.size());
	const std::string sum = "SELECT COALESCE(SUM(bytes), 0) FROM decks";
	const result<sql_rows> all = db.run(sum, {});
	const result<sql_rows> of_owner = all ? db.run(sum + " WHERE owner = $1", {d.owner}) : all;
	const result<sql_rows> of_browser =
		of_owner ? db.run(sum + " WHERE browser = $1", {d.browser}) : of_owner;
	if (!of_browser)
		return of_browser.error();
	return count_of(*all) + bytes > caps.total              ? no_room::store
	       : count_of(*of_owner) + bytes > caps.per_address ? no_room::address
	       : !d.browser.empty() && count_of(*of_browser) + bytes > caps.per_browser
		       ? no_room::browser
		       : no_room::none;
}

} // namespace

result<no_room> game_store::deck_room(const sent_deck &d, const deck_caps &caps)
{
	no_room full = no_room::none;
	const auto ran = in_transaction(false, [&](sql_connection &db) -> result<success> {
		const result<no_room> room = room_for_deck(db, d, caps);
		if (!room)
			return room.error();
		full = *room;
		return success{};
	});
	if (!ran)
		return ran.error();
	return full;
}

result<std::optional<sent_deck>> game_store::resend_deck(const std::string &name,
							 std::int64_t now_ms)
{
	std::optional<sent_deck> found;
	const auto ran = in_transaction(true, [&](sql_connection &db) -> result<success> {
		const result<success> touched = execute(
			db, "UPDATE decks SET made_ms = $2 WHERE name = $1", {name, now_ms});
		const result<sql_rows> kept =
			touched ? db.run("SELECT title, language FROM decks WHERE name = $1",
					 {name})
				: touched.error();
		if (!kept)
			return kept.error();
		// A deck kept before its title was (one that no longer passes
		// the reader) is read again.
		if (!kept->empty() && (*kept)[0].size() == 2 && !(*kept)[0][0].empty())
			found = sent_deck{name, "", "", "", now_ms, (*kept)[0][0], (*kept)[0][1]};
		return success{};
	});
	if (!ran)
		return ran.error();
	return found;
}

result<no_room> game_store::keep_deck(const sent_deck &d, const deck_caps &caps)
{
	no_room full = no_room::none;
	const auto bytes = static_cast<std::int64_t>(d.file.size());
	const auto ran = in_transaction(true, [&](sql_connection &db) -> result<success> {
		const result<success> locked = db.lock_store();
		const result<sql_rows> kept =
			locked ? db.run("SELECT 1 FROM decks WHERE name = $1", {d.name})
			       : locked.error();
		if (!kept)
			return kept.error();
		if (!kept->empty())
			return execute(db, "UPDATE decks SET made_ms = $2 WHERE name = $1",
				       {d.name, d.made_ms});
		const result<no_room> room = room_for_deck(db, d, caps);
		if (!room)
			return room.error();
		full = *room;
		if (full != no_room::none)
			return success{};
		return execute(
			db,
			"INSERT INTO decks (name, file, bytes, owner, browser, made_ms, title,"
			" language) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
			{d.name, d.file, bytes, d.owner, d.browser, d.made_ms, d.title,
			 d.language});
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
