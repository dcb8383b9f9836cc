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
result<success> attempt(bool writing, const std::function<bool(sql_connection &, failure &)> &body,
			sql_connection &db)
{
	failure why;
	bool ran = false;
	if (!writing) {
		ran = body(db, why);
	} else if (db.begin_writing(why)) {
		ran = body(db, why) && db.commit(why);
		if (!ran)
			db.rollback();
	}
	if (!ran)
		return why;
	return success{};
}

} // namespace

result<success> game_store::open(const std::string &where)
{
	where_ = where;
	return in_transaction(false, [](sql_connection &db, failure &w) {
		// The schema's steps make transactions of their own; this one
		// only reads what they did.
		std::int64_t version = 0;
		return upgrade_schema(db, version, w);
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
	const bool kept = db != nullptr;
	failure why;
	result<success> ran = why;
	if (db || (db = connect_sql(where_, why)))
		ran = attempt(writing, body, *db);
	else
		ran = why;
	if (!ran && kept && db->broken()) {
		metrics().add(store_retries);
		{
			// Its fellows in the pool are as stale as it was.
			const std::lock_guard<std::mutex> hold(lock_);
			idle_.clear();
		}
		ran = (db = connect_sql(where_, why)) ? attempt(writing, body, *db)
						      : result<success>(why);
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

void game_store::measure_pool() const
{
	metrics().set(store_connections, {{"state", "idle"}}, static_cast<double>(idle_.size()));
	metrics().set(store_connections, {{"state", "in_use"}}, static_cast<double>(in_use_));
}

result<sql_rows> game_store::read(const std::string &statement,
				  const std::vector<sql_param> &params)
{
	sql_rows rows;
	const auto ran = in_transaction(false, [&](sql_connection &db, failure &w) {
		return db.run(statement, params, &rows, w);
	});
	if (!ran)
		return ran.error();
	return rows;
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
	store_summary report;
	const auto ran = in_transaction(false, [&report](sql_connection &db, failure &w) {
		sql_rows version;
		sql_rows games;
		sql_rows changes;
		if (!db.run("SELECT version FROM schema_version", {}, &version, w) ||
		    !db.run("SELECT finished, COUNT(*) FROM games GROUP BY finished", {}, &games,
			    w) ||
		    !db.run("SELECT COUNT(*) FROM changes", {}, &changes, w))
			return false;
		report.schema = count_of(version);
		for (const sql_row &r : games) {
			if (r.size() == 2)
				(r[0] == "1" ? report.finished : report.unfinished) = number(r[1]);
		}
		report.changes = count_of(changes);
		return true;
	});
	if (!ran)
		return ran.error();
	return report;
}

result<std::string> game_store::server_secret()
{
	const result<sql_rows> rows = read("SELECT secret FROM server_secret", {});
	if (!rows)
		return rows.error();
	if (rows->size() != 1 || rows->front().empty() || rows->front().front().empty())
		return failure{"the store holds no server secret"};
	return rows->front().front();
}
