/*
 * Keeps a pool of database connections and runs each piece of store work on one of them, either in
 * a writing transaction or as plain reads. in_transaction takes an idle connection or opens one
 * from where_, and retries once on a fresh connection when a pooled one proves broken. It returns
 * only connections whose work succeeded to the pool. open must come first: it sets where_ and
 * brings the schema up to date.
 */
#include "store.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "metrics.h"
#include "schema.h"
#include "store_rows.h"

using nlohmann::json;

namespace {

// One attempt of a transaction, on the given connection.
result<success> attempt(bool writing, const std::function<result<success>(sql_connection &)> &body,
			sql_connection &db)
{
	// A read takes no writer's turn and begins no transaction; the body's statements run on the
	// connection as they are.
	if (!writing)
		return body(db);
	// No transaction was opened, so there is nothing to roll back.
	if (result<success> began = db.begin_writing(); !began)
		return began;
	result<success> ran = body(db);
	if (ran)
		ran = db.commit(); // which rolls back what it cannot keep
	else
		db.rollback();
	return ran;
}

} // namespace

result<success> game_store::open(const std::string &where)
{
	// Every connection the pool opens later is made from this, so it must be set before the first
	// work runs.
	where_ = where;
	// The schema's steps make transactions of their own; this one only
	// reads what they did.
	return in_transaction(false, [this](sql_connection &db) {
		// Read once, from whichever connection serves open, and used for the store's lifetime.
		one_statement_changes_ = db.writes_change_in_one();
		return done_of(upgrade_schema(db));
	});
}

result<success> game_store::in_transaction(bool writing, const work &body)
{
	std::unique_ptr<sql_connection> db;
	{
		const std::lock_guard<std::mutex> hold(lock_);
		if (!idle_.empty()) {
			db = std::move(idle_.back());
			idle_.pop_back();
		}
		++in_use_;
		measure_pool();
	}
	// Only a pooled connection can have gone stale; a freshly opened one that fails is not
	// retried.
	const bool kept = db != nullptr;
	result<success> ran = connected(db, writing, body);
	// The body runs at most twice: once on the pooled connection, then once on a new one.
	if (!ran && kept && db->broken()) {
		metrics().add(store_retries);
		{
			// Its fellows in the pool are as stale as it was.
			const std::lock_guard<std::mutex> hold(lock_);
			idle_.clear();
		}
		db.reset();
		ran = connected(db, writing, body);
	}
	if (!ran)
		metrics().add(store_errors);
	const std::lock_guard<std::mutex> hold(lock_);
	--in_use_;
	// A connection that failed may be broken: the next work opens another.
	if (ran)
		idle_.push_back(std::move(db));
	measure_pool();
	return ran;
}

result<success> game_store::connected(std::unique_ptr<sql_connection> &db, bool writing,
				      const work &body)
{
	if (!db) {
		sql_connected fresh = connect_sql(where_);
		if (!fresh)
			return fresh.error();
		db = std::move(*fresh);
	}
	return attempt(writing, body, *db);
}

void game_store::measure_pool() const
{
	metrics().set(store_connections, {{"state", "idle"}}, static_cast<double>(idle_.size()));
	metrics().set(store_connections, {{"state", "in_use"}}, static_cast<double>(in_use_));
}

result<sql_rows> game_store::read(const std::string &statement,
				  const std::vector<sql_param> &params)
{
	return transaction<sql_rows>(false,
				     [&](sql_connection &db) { return db.run(statement, params); });
}

result<success> game_store::ping()
{
	const result<sql_rows> rows = read("SELECT 1", {});
	if (!rows)
		return rows.error();
	return success{};
}

result<store_summary> game_store::summary()
{
	return transaction<store_summary>(false, [](sql_connection &db) -> result<store_summary> {
		const result<sql_rows> version = db.run("SELECT version FROM schema_version", {});
		const result<sql_rows> games =
			version ? db.run("SELECT finished, COUNT(*) FROM games GROUP BY finished",
					 {})
				: version;
		const result<sql_rows> changes =
			games ? db.run("SELECT COUNT(*) FROM changes", {}) : games;
		if (!changes)
			return changes.error();
		store_summary report;
		report.schema = count_of(*version);
		for (const sql_row &r : *games) {
			// A group whose finished value is "1" counts as finished; any other value counts as
			// unfinished.
			if (r.size() == 2)
				(r[0] == "1" ? report.finished : report.unfinished) = number(r[1]);
		}
		report.changes = count_of(*changes);
		return report;
	});
}

result<std::string> game_store::server_secret()
{
	const result<sql_rows> rows = read("SELECT secret FROM server_secret", {});
	if (!rows)
		return rows.error();
	// Schema step 8 inserts the secret; exactly one row with a non-empty value is required.
	if (rows->size() != 1 || rows->front().empty() || rows->front().front().empty())
		return failure{"the store holds no server secret"};
	return rows->front().front();
}
