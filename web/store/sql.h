// What the store asks of a database: statements with numbered parameters
// ($1, $2, ...) and rows of text back, in transactions. SQLite and
// PostgreSQL each give one of these; the store's SQL is written once, in
// the part of SQL that both read alike.
#ifndef MEMORIA_WEB_STORE_SQL_H
#define MEMORIA_WEB_STORE_SQL_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "failure.h"

using sql_param = std::variant<std::int64_t, std::string>;
using sql_row = std::vector<std::string>; // NULL reads as ""
using sql_rows = std::vector<sql_row>;

class sql_connection {
public:
	virtual ~sql_connection() = default;
	// Runs one statement: the rows it returns, or why not.
	virtual result<sql_rows> run(const std::string &statement,
				     const std::vector<sql_param> &params) = 0;
	// Starts a transaction that will write: SQLite takes its one writer's
	// lock here, so that a transaction never fails half-way for want of it.
	// The writers of one SQLite file in this process take turns before
	// that, so that only another process's writer makes one wait in
	// SQLite's own busy loop, which sleeps in steps of up to 100 ms.
	virtual result<success> begin_writing() = 0;
	// Ends the transaction that begin_writing began: keeps what it wrote,
	// or drops it. Either ends the writer's turn.
	virtual result<success> commit() = 0;
	virtual void rollback() = 0;
	// Within a transaction, waits until no other transaction anywhere holds
	// the store's lock, for changes that read then write across games (the
	// caps, the schema). SQLite's writer already holds it.
	virtual result<success> lock_store() = 0;
	// The rows that the last statement changed.
	virtual std::int64_t changed_rows() = 0;
	// Whether the connection itself is lost (its server restarted, say), so
	// that no statement can run on it again.
	virtual bool broken() = 0;
	// Whether a change, its log and its announcement may be written as one
	// statement of their own, outside a transaction (the store's
	// change_in_one): one round trip to a database in another process.
	virtual bool writes_change_in_one() const = 0;
	// Tells every server listening on the channel (listener.h), once the
	// transaction commits, or at once outside one; nothing on SQLite,
	// served by one server.
	virtual result<success> notify(const char *channel, const std::string &payload) = 0;
};

// How long a request may wait for the database, from when it arrived:
// past it the request is answered 503, and a connection that has not
// answered is closed, never waited on.
inline constexpr std::chrono::seconds database_wait{5};

// Until when the calls of this thread may wait for the database: set for
// the request it serves, for as long as the scope lives.
class database_deadline {
public:
	explicit database_deadline(std::chrono::steady_clock::time_point end);
	~database_deadline();
	database_deadline(const database_deadline &) = delete;
	database_deadline &operator=(const database_deadline &) = delete;
	// The deadline of this thread's request, or database_wait from now
	// when it serves none.
	static std::chrono::steady_clock::time_point now_or_set();

private:
	std::chrono::steady_clock::time_point before_;
};

// A connection to the database that `where` names: a postgresql:// or
// postgres:// URI, or else the path of a SQLite file, made if missing.
using sql_connected = result<std::unique_ptr<sql_connection>>;
sql_connected connect_sql(const std::string &where);

bool is_postgresql(const std::string &where);

// The two back ends, behind connect_sql.
sql_connected connect_sqlite(const std::string &path);
sql_connected connect_postgresql(const std::string &uri);

// Runs a statement whose rows are not wanted.
result<success> execute(sql_connection &db, const std::string &statement,
			const std::vector<sql_param> &params);

#endif
