// Tidying: the games past their keeping go with their logs, a batch a
// transaction, and the sent decks that no game plays with after them.
#include "store.h"

#include "store_rows.h"

result<std::vector<std::string>> game_store::tidy(const store_horizon &past, int batch)
{
	using removed = std::vector<std::string>;
	return transaction<removed>(true, [&](sql_connection &db) -> result<removed> {
		const result<sql_rows> ids =
			db.run("SELECT id FROM games WHERE (finished = 1 AND changed_ms < $4)"
			       " OR (finished = 0 AND started_ms <> 0 AND changed_ms < $5)"
			       " OR (started_ms = 0 AND NOT (" +
				       std::string(waiting_game) + ")) LIMIT $1",
			       {std::int64_t{batch}, past.waiting_since_ms, past.invited_since_ms,
				past.finished_before_ms, past.idle_before_ms});
		result<success> done = done_of(ids);
		for (std::size_t i = 0; done && i < ids->size(); ++i) {
			const std::string &id = (*ids)[i][0];
			done = execute(db, "DELETE FROM changes WHERE game = $1", {id});
			done = done ? execute(db, "DELETE FROM games WHERE id = $1", {id}) : done;
		}
		// The store's lock keeps a create from naming a deck as it goes.
		if (done)
			done = db.lock_store();
		if (done)
			done = execute(db,
				       "DELETE FROM decks WHERE made_ms < $1 AND NOT EXISTS"
				       " (SELECT 1 FROM games WHERE games.deck = decks.name)",
				       {past.decks_before_ms});
		removed names;
		for (std::size_t i = 0; done && i < ids->size(); ++i)
			names.push_back((*ids)[i][0]);
		return value_after(done, std::move(names));
	});
}

result<success> game_store::keep_followed(const std::vector<std::string> &ids, std::int64_t now_ms)
{
	if (ids.empty())
		return success{};
	return transaction<success>(true, [&](sql_connection &db) -> result<success> {
		result<success> done = success{};
		for (std::size_t i = 0; done && i < ids.size(); ++i)
			done = execute(
				db,
				"UPDATE games SET changed_ms = $2 WHERE id = $1 AND started_ms = 0"
				" AND finished = 0 AND seats NOT IN ('', '[]')",
				{ids[i], now_ms});
		return done;
	});
}
