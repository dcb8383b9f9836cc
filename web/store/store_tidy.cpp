// Tidying: the games past their keeping go with their logs, a batch a
// transaction, and the sent decks that no game plays with after them.
#include "store.h"

#include "store_rows.h"

result<int> game_store::tidy(const store_horizon &past, int batch)
{
	int removed = 0;
	const auto ran = in_transaction(true, [&](sql_connection &db) -> result<success> {
		const result<sql_rows> ids =
			db.run("SELECT id FROM games WHERE (finished = 1 AND changed_ms < $4)"
			       " OR (finished = 0 AND started_ms <> 0 AND changed_ms < $5)"
			       " OR (started_ms = 0 AND NOT (" +
				       std::string(waiting_game) + ")) LIMIT $1",
			       {std::int64_t{batch}, past.waiting_since_ms, past.invited_since_ms,
				past.finished_before_ms, past.idle_before_ms});
		result<success> done = ids ? result<success>(success{}) : ids.error();
		for (std::size_t i = 0; done && i < ids->size(); ++i) {
			const std::string &id = (*ids)[i][0];
			done = execute(db, "DELETE FROM changes WHERE game = $1", {id});
			done = done ? execute(db, "DELETE FROM games WHERE id = $1", {id}) : done;
		}
		if (!done)
			return done;
		removed = static_cast<int>(ids->size());
		// The store's lock keeps a create from naming a deck as it goes.
		done = db.lock_store();
		return done ? execute(db,
				      "DELETE FROM decks WHERE made_ms < $1 AND NOT EXISTS"
				      " (SELECT 1 FROM games WHERE games.deck = decks.name)",
				      {past.decks_before_ms})
			    : done;
	});
	if (!ran)
		return ran.error();
	return removed;
}
