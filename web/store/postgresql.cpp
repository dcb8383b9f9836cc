// The store on PostgreSQL, through libpq: several servers share one
// database, so any of them can answer for any game. Every wait is bounded
// on this side: connecting and every statement are libpq's non-blocking
// calls with a poll bounded by the request's deadline (database_deadline),
// and a connection that has not answered by then is closed, never waited
// on. A frozen database, which enforces no statement_timeout of its own,
// then costs a request its deadline and no more. Over TCP, keepalives and
// a user timeout find a peer gone quiet.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "listener.h"
#include "sql.h"
#include "text.h"

namespace {

// How long the database may take, in its own unit.
std::string database_wait_ms()
{
	return std::to_string(std::chrono::milliseconds(database_wait).count());
}
// The key of the advisory lock that stands for the whole store.
constexpr const char *store_lock = "SELECT pg_advisory_xact_lock(4242170001)";

std::string first_line(const char *text)
{
	std::string line = text == nullptr ? "" : text;
	const auto end = line.find('\n');
	return end == std::string::npos ? line : line.substr(0, end);
}

using steady = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or the deadline has passed:
// false at the deadline or on an error of poll.
bool ready(PGconn *db, short events, steady::time_point end)
{
	for (;;) {
		const auto left =
			std::chrono::duration_cast<std::chrono::milliseconds>(end - steady::now());
		if (left.count() <= 0)
			return false;
		pollfd watched{PQsocket(db), events, 0};
		const int got = poll(&watched, 1, static_cast<int>(left.count()));
		if (got > 0)
			return true;
		if (got < 0 && errno != EINTR)
			return false;
	}
}

class postgresql_connection final : public sql_connection {
public:
	explicit postgresql_connection(PGconn *db) : db_(db) {}
	~postgresql_connection() override { PQfinish(db_); }
	postgresql_connection(const postgresql_connection &) = delete;
	postgresql_connection &operator=(const postgresql_connection &) = delete;

	result<sql_rows> run(const std::string &statement,
			     const std::vector<sql_param> &params) override
	{
		std::vector<std::string> texts;
		texts.reserve(params.size());
		for (const sql_param &p : params)
			texts.push_back(std::holds_alternative<std::int64_t>(p)
						? std::to_string(std::get<std::int64_t>(p))
						: std::get<std::string>(p));
		std::vector<const char *> values;
		values.reserve(texts.size());
		for (const std::string &t : texts)
			values.push_back(t.c_str());
		if (db_ == nullptr)
			return failure{"the store: the connection was closed at its deadline",
				       failure_kind::unavailable};
		const result<std::string> name =
			prepared(statement, static_cast<int>(values.size()));
		if (!name)
			return name.error();
		const result<PGresult *> last = answer_to(
			PQsendQueryPrepared(db_, name->c_str(), static_cast<int>(values.size()),
					    values.data(), nullptr, nullptr, 0));
		if (!last)
			return last.error();
		const ExecStatusType status = PQresultStatus(*last);
		const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
		changed_ = ok ? number_in<std::int64_t>(PQcmdTuples(*last)).value_or(0) : 0;
		sql_rows rows;
		for (int r = 0; ok && r < PQntuples(*last); ++r) {
			sql_row row;
			for (int c = 0; c < PQnfields(*last); ++c)
				row.emplace_back(PQgetvalue(*last, r, c));
			rows.push_back(std::move(row));
		}
		return kept(*last, ok, std::move(rows));
	}

	result<success> begin_writing() override { return execute(*this, "BEGIN", {}); }
	result<success> commit() override { return execute(*this, "COMMIT", {}); }
	void rollback() override { (void)run("ROLLBACK", {}); }

	result<success> lock_store() override { return execute(*this, store_lock, {}); }

	std::int64_t changed_rows() override { return changed_; }

	bool writes_change_in_one() const override { return true; }

	// Lost by libpq's own account (its server restarted): a connection
	// closed at its deadline is not, so the request is not tried again on
	// a database that does not answer.
	bool broken() override { return db_ != nullptr && PQstatus(db_) == CONNECTION_BAD; }

	result<success> notify(const char *channel, const std::string &payload) override
	{
		return execute(*this, "SELECT pg_notify($1, $2)", {std::string(channel), payload});
	}

private:
	// The name of the statement prepared on this connection, prepared the
	// first time it runs: the database parses and plans each of the few
	// statements once per connection, not once per request.
	result<std::string> prepared(const std::string &statement, int param_count)
	{
		const auto found = names_.find(statement);
		if (found != names_.end())
			return found->second;
		const std::string name = "s" + std::to_string(names_.size());
		const result<PGresult *> last = answer_to(
			PQsendPrepare(db_, name.c_str(), statement.c_str(), param_count, nullptr));
		if (!last)
			return last.error();
		const bool ok = PQresultStatus(*last) == PGRES_COMMAND_OK;
		result<std::string> named = kept(*last, ok, name);
		if (named)
			names_[statement] = name;
		return named;
	}

	// What a result gave, once it is cleared: the value, or the database's
	// reason when it is not ok.
	template <typename T>
	static result<T> kept(PGresult *last, bool ok, T value)
	{
		std::optional<failure> why;
		if (!ok)
			why = failure{"the store: " + first_line(PQresultErrorMessage(last)),
				      failure_kind::unavailable};
		PQclear(last);
		if (why)
			return *why;
		return value;
	}

	// The connection's own reason for a call that failed.
	failure lost() const
	{
		return {"the store: " + first_line(PQerrorMessage(db_)), failure_kind::unavailable};
	}

	// The last result of what was just sent (`sent` as libpq says: 0 when
	// it could not be).
	result<PGresult *> answer_to(int sent)
	{
		if (sent == 0)
			return lost();
		return results();
	}

	// Reads the statement's results as they come, keeping the last, each
	// wait bounded by the request's deadline; at the deadline the
	// connection is closed.
	result<PGresult *> results()
	{
		const steady::time_point end = database_deadline::now_or_set();
		PGresult *last = nullptr;
		for (;;) {
			const result<success> came = arrived(end);
			if (!came) {
				PQclear(last);
				return came.error();
			}
			PGresult *next = PQgetResult(db_);
			if (next == nullptr && last == nullptr)
				return lost();
			if (next == nullptr)
				return last;
			PQclear(last);
			last = next;
		}
	}

	// Waits until the next result has come whole, or the deadline.
	result<success> arrived(steady::time_point end)
	{
		while (PQisBusy(db_) != 0) {
			if (!ready(db_, POLLIN, end)) {
				PQfinish(db_);
				db_ = nullptr;
				return failure{"the store did not answer in time",
					       failure_kind::unavailable};
			}
			if (PQconsumeInput(db_) == 0)
				return lost();
		}
		return success{};
	}

	PGconn *db_;
	std::int64_t changed_ = 0;
	std::map<std::string, std::string> names_; // of the prepared statements
};

} // namespace

sql_connected connect_postgresql(const std::string &uri)
{
	// The URI's own settings come last and win over those given here.
	const char *keys[] = {
		"options",          "keepalives",       "keepalives_idle", "keepalives_interval",
		"keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
	// The database's own bounds, for when it runs: a statement stops after
	// database_wait there too, and only warnings are sent; the
	// connection's TCP data may go unacknowledged as long.
	const std::string session_options =
		"-c statement_timeout=" + database_wait_ms() + " -c client_min_messages=warning";
	const std::string unacknowledged_ms = database_wait_ms();
	const char *values[] = {session_options.c_str(),   "1",         "5",    "2", "2",
				unacknowledged_ms.c_str(), uri.c_str(), nullptr};
	PGconn *db = PQconnectStartParams(keys, values, 1);
	const steady::time_point end = database_deadline::now_or_set();
	PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
	while (db != nullptr && PQstatus(db) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
	       polled != PGRES_POLLING_FAILED) {
		if (!ready(db, polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, end)) {
			PQfinish(db);
			return failure{"cannot reach the store: it did not answer in time",
				       failure_kind::unavailable};
		}
		polled = PQconnectPoll(db);
	}
	if (db == nullptr || PQstatus(db) != CONNECTION_OK) {
		const failure why{"cannot reach the store: " +
					  (db == nullptr ? std::string("out of memory")
							 : first_line(PQerrorMessage(db))),
				  failure_kind::unavailable};
		PQfinish(db);
		return why;
	}
	return std::unique_ptr<sql_connection>(std::make_unique<postgresql_connection>(db));
}
