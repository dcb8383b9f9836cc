// The store on SQLite: one file, written through its write-ahead log and
// synced on every commit, so that an answered move survives a crash of the
// program or of the machine. Writers take turns: a writing transaction
// begins IMMEDIATE, waiting up to the busy timeout for the one before it.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "files.h"
#include "sql.h"

namespace {

constexpr int busy_timeout_ms = 5000;

// The turn of the writers of one file, in this process.
std::mutex &writer_of(const std::string &path)
{
	static std::mutex guard;
	static std::map<std::string, std::unique_ptr<std::mutex>> writers;
	const std::lock_guard<std::mutex> hold(guard);
	std::unique_ptr<std::mutex> &writer = writers[path];
	if (!writer)
		writer = std::make_unique<std::mutex>();
	return *writer;
}

class sqlite_connection final : public sql_connection {
public:
	sqlite_connection(sqlite3 *db, const std::string &path)
	    : db_(db), writing_(writer_of(path), std::defer_lock)
	{
	}
	~sqlite_connection() override
	{
		for (auto &entry : statements_)
			sqlite3_finalize(entry.second);
		sqlite3_close(db_);
	}
	sqlite_connection(const sqlite_connection &) = delete;
	sqlite_connection &operator=(const sqlite_connection &) = delete;

	result<sql_rows> run(const std::string &statement,
			     const std::vector<sql_param> &params) override
	{
		const result<sqlite3_stmt *> s = prepared(statement);
		if (!s)
			return s.error();
		if (const result<success> bound = bind(*s, params); !bound)
			return bound.error();
		return stepped(*s);
	}

	result<success> begin_writing() override
	{
		writing_.lock();
		result<success> began = execute(*this, "BEGIN IMMEDIATE", {});
		if (!began)
			writing_.unlock();
		return began;
	}

	result<success> commit() override
	{
		result<success> kept = execute(*this, "COMMIT", {});
		if (!kept)
			rollback();
		else
			writing_.unlock();
		return kept;
	}

	void rollback() override
	{
		(void)run("ROLLBACK", {});
		if (writing_.owns_lock())
			writing_.unlock();
	}

	result<success> lock_store() override { return success{}; }

	std::int64_t changed_rows() override { return sqlite3_changes(db_); }

	bool broken() override { return false; } // a file is never out of reach

	// A file in this process: a transaction costs no round trip.
	bool writes_change_in_one() const override { return false; }

	result<success> notify(const char * /*channel*/, const std::string & /*payload*/) override
	{
		return success{};
	}

private:
	// A prepared statement's rows, run to its end.
	result<sql_rows> stepped(sqlite3_stmt *s)
	{
		sql_rows rows;
		int step = SQLITE_ROW;
		while ((step = sqlite3_step(s)) == SQLITE_ROW) {
			sql_row row;
			for (int c = 0; c < sqlite3_column_count(s); ++c) {
				const unsigned char *text = sqlite3_column_text(s, c);
				row.emplace_back(text == nullptr
							 ? ""
							 : reinterpret_cast<const char *>(text));
			}
			rows.push_back(std::move(row));
		}
		const std::optional<failure> why =
			step == SQLITE_DONE ? std::nullopt : std::optional<failure>(lost());
		sqlite3_reset(s);
		if (why)
			return *why;
		return rows;
	}

	failure lost() const
	{
		return {"the store: " + std::string(sqlite3_errmsg(db_)),
			failure_kind::unavailable};
	}

	// Statements are prepared once a connection and kept: the store runs
	// the same few over and over.
	result<sqlite3_stmt *> prepared(const std::string &statement)
	{
		const auto kept = statements_.find(statement);
		if (kept != statements_.end())
			return kept->second;
		sqlite3_stmt *s = nullptr;
		if (sqlite3_prepare_v2(db_, statement.c_str(), -1, &s, nullptr) != SQLITE_OK) {
			const failure why = lost();
			sqlite3_finalize(s);
			return why;
		}
		statements_.emplace(statement, s);
		return s;
	}

	// Binds $1, $2, ... by name: SQLite numbers named parameters in the
	// order they first appear, not by the digits in their names.
	result<success> bind(sqlite3_stmt *s, const std::vector<sql_param> &params)
	{
		sqlite3_clear_bindings(s);
		for (std::size_t i = 0; i < params.size(); ++i) {
			const int at = sqlite3_bind_parameter_index(
				s, ("$" + std::to_string(i + 1)).c_str());
			if (at == 0)
				continue;
			const int bound =
				std::holds_alternative<std::int64_t>(params[i])
					? sqlite3_bind_int64(s, at,
							     std::get<std::int64_t>(params[i]))
					: sqlite3_bind_text(
						  s, at, std::get<std::string>(params[i]).c_str(),
						  -1, SQLITE_TRANSIENT);
			if (bound != SQLITE_OK)
				return lost();
		}
		return success{};
	}

	sqlite3 *db_;
	std::map<std::string, sqlite3_stmt *> statements_;
	std::unique_lock<std::mutex> writing_; // held from begin_writing to its end
};

// Makes the store's file, if it is not there, readable by its owner alone
// whatever the umask: it holds every game's deal. SQLite makes its -wal and
// -shm with the mode of the file they serve.
result<success> make_private(const std::string &path)
{
	const result<int> fd =
		open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if ((fd && close(*fd) == 0) || (!fd && errno == EEXIST))
		return success{};
	return system_failure("cannot make " + path, errno);
}

} // namespace

sql_connected connect_sqlite(const std::string &path)
{
	if (auto made = make_private(path); !made)
		return made.error();
	sqlite3 *db = nullptr;
	const int opened = sqlite3_open_v2(
		path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
		nullptr);
	if (opened != SQLITE_OK) {
		const failure why{
			"cannot open the store " + path + ": " +
				(db == nullptr ? sqlite3_errstr(opened) : sqlite3_errmsg(db)),
			failure_kind::unavailable};
		sqlite3_close(db);
		return why;
	}
	auto connection = std::make_unique<sqlite_connection>(db, path);
	sqlite3_busy_timeout(db, busy_timeout_ms);
	const result<sql_rows> mode = connection->run("PRAGMA journal_mode=WAL", {});
	if (!mode)
		return mode.error();
	if (const result<success> synced = execute(*connection, "PRAGMA synchronous=FULL", {});
	    !synced)
		return synced.error();
	if (mode->empty() || (*mode)[0].empty() || (*mode)[0][0] != "wal")
		return failure{"the store " + path + " cannot keep a write-ahead log",
			       failure_kind::unavailable};
	return std::unique_ptr<sql_connection>(std::move(connection));
}
