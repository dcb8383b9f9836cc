// The decks that players send, kept by their digest within the caps of
// their sender and of the store.
#include "store.h"

#include "store_rows.h"

namespace {

// Which cap the deck's bytes would pass, as the store stands.
result<no_room> room_for_deck(sql_connection &db, const sent_deck &d, const deck_caps &caps)
{
	// Each cap sums the bytes of the kept decks that it covers, and COALESCE makes a count with no
	// decks 0 rather than NULL.
	const std::string sum = "SELECT COALESCE(SUM(bytes), 0) FROM decks";
	std::vector<counted_cap> counted = {
		{sum, {}, caps.total, no_room::store},
		{sum + " WHERE owner = $1", {d.owner}, caps.per_address, no_room::address}};
	// When there is no browser ID, no per-browser sum is counted, so the deck is checked against
	// the total and its address only.
	if (!d.browser.empty())
		counted.push_back({sum + " WHERE browser = $1",
				   {d.browser},
				   caps.per_browser,
				   no_room::browser});
	// The deck's own size is what is added. For example, 900 bytes kept for the address, 200 more
	// sent and an address cap of 1000 give no_room::address. The total is checked first, so it is
	// named when both caps are full.
	return first_full(db, counted, static_cast<std::int64_t>(d.file.size()));
}

} // namespace

result<no_room> game_store::deck_room(const sent_deck &d, const deck_caps &caps)
{
	return transaction<no_room>(false,
				    [&](sql_connection &db) { return room_for_deck(db, d, caps); });
}

result<std::optional<sent_deck>> game_store::resend_deck(const std::string &name,
							 std::int64_t now_ms)
{
	using found = std::optional<sent_deck>;
	return transaction<found>(true, [&](sql_connection &db) -> result<found> {
		// Touching made_ms restarts the deck's time without a game, so tidy does not remove it
		// first. No row changes when no deck has the name.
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
		if (kept->empty() || (*kept)[0].size() != 2 || (*kept)[0][0].empty())
			return found();
		return found(sent_deck{name, "", "", "", now_ms, (*kept)[0][0], (*kept)[0][1]});
	});
}

result<no_room> game_store::keep_deck(const sent_deck &d, const deck_caps &caps)
{
	const auto bytes = static_cast<std::int64_t>(d.file.size());
	return transaction<no_room>(true, [&](sql_connection &db) -> result<no_room> {
		// The store's lock is held while counting, so two servers keeping decks at once cannot
		// both slip under one cap.
		const result<success> locked = db.lock_store();
		const result<sql_rows> kept =
			locked ? db.run("SELECT 1 FROM decks WHERE name = $1", {d.name})
			       : locked.error();
		if (!kept)
			return kept.error();
		// A deck already kept under this name is only touched and not counted again, so its bytes
		// stay charged to whoever sent it first.
		if (!kept->empty())
			return value_after(execute(db,
						   "UPDATE decks SET made_ms = $2 WHERE name = $1",
						   {d.name, d.made_ms}),
					   no_room::none);
		result<no_room> room = room_for_deck(db, d, caps);
		if (!room || *room != no_room::none)
			return room;
		return value_after(
			execute(db,
				"INSERT INTO decks (name, file, bytes, owner, browser, made_ms,"
				" title, language) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
				{d.name, d.file, bytes, d.owner, d.browser, d.made_ms, d.title,
				 d.language}),
			no_room::none);
	});
}

result<bool> game_store::has_deck(const std::string &name)
{
	const result<sql_rows> rows = read("SELECT 1 FROM decks WHERE name = $1", {name});
	if (!rows)
		return rows.error();
	return !rows->empty();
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
