/*
 * Picks the SQL backend by the address's scheme and keeps a per-thread deadline that bounds
 * database waits. A database_deadline sets that deadline while it lives and restores the one it
 * replaced when destroyed, so nested scopes unwind in order. now_or_set then gives the earlier of
 * the set deadline and now plus database_wait.
 */
#include "sql.h"

#include <algorithm>

bool is_postgresql(const std::string &where)
{
	return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

sql_connected connect_sql(const std::string &where)
{
	return is_postgresql(where) ? connect_postgresql(where) : connect_sqlite(where);
}

result<success> execute(sql_connection &db, const std::string &statement,
			const std::vector<sql_param> &params)
{
	return done_of(db.run(statement, params));
}

namespace {

// The deadline of the request that this thread serves; none by default.
std::chrono::steady_clock::time_point &request_deadline()
{
	// Per thread, so each thread serving a request has its own; the default time point means none
	// is set.
	thread_local std::chrono::steady_clock::time_point end;
	return end;
}

} // namespace

database_deadline::database_deadline(std::chrono::steady_clock::time_point end)
    : before_(request_deadline())
{
	request_deadline() = end;
}

database_deadline::~database_deadline()
{
	request_deadline() = before_;
}

std::chrono::steady_clock::time_point database_deadline::now_or_set()
{
	const auto own = std::chrono::steady_clock::now() + database_wait;
	const auto set = request_deadline();
	// With none set, own is used; a set deadline earlier than own wins.
	return set == std::chrono::steady_clock::time_point{} ? own : std::min(own, set);
}
