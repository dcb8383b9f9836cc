#include "listener.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <string>

#include "usage.h"

std::string announcement_payload(const announcement &a)
{
	return a.tag + "\n" + a.id + "\n" + a.text;
}

std::optional<announcement> read_announcement(const std::string &payload)
{
	const std::size_t one = payload.find('\n');
	const std::size_t two = one == std::string::npos ? one : payload.find('\n', one + 1);
	if (two == std::string::npos)
		return std::nullopt;
	return announcement{payload.substr(0, one), payload.substr(one + 1, two - one - 1),
			    payload.substr(two + 1)};
}

namespace {

constexpr std::chrono::milliseconds listen_step{200};
constexpr std::chrono::seconds reconnect_after{1};

// A connection that listens, or null; says why not on stderr.
PGconn *connect_listening(const std::string &uri)
{
	const char *keys[] = {"connect_timeout", "dbname", nullptr};
	const char *values[] = {"5", uri.c_str(), nullptr};
	PGconn *db = PQconnectdbParams(keys, values, 1);
	PGresult *result = nullptr;
	if (db != nullptr && PQstatus(db) == CONNECTION_OK)
		result = PQexec(db, ("LISTEN " + std::string(change_channel) + "; LISTEN " +
				     presence_channel)
					    .c_str());
	const bool ok = result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK;
	PQclear(result);
	if (!ok) {
		std::string why = db == nullptr ? "out of memory" : PQerrorMessage(db);
		while (!why.empty() && why.back() == '\n')
			why.pop_back(); // libpq ends its messages with one
		report("cannot listen for other servers' changes: " + why);
		PQfinish(db);
		return nullptr;
	}
	return db;
}

} // namespace

change_listener::~change_listener()
{
	stop();
}

void change_listener::start(const std::string &uri, hearing heard,
			    std::function<void()> reconnected)
{
	heard_ = std::move(heard);
	reconnected_ = std::move(reconnected);
	running_ = true;
	thread_ = std::thread([this, uri] { listen(uri); });
}

void change_listener::stop()
{
	running_ = false;
	if (thread_.joinable())
		thread_.join();
}

void change_listener::listen(const std::string &uri)
{
	bool listened = false;
	while (running_) {
		PGconn *db = connect_listening(uri);
		if (db != nullptr && listened && reconnected_)
			reconnected_();
		listened = listened || db != nullptr;
		// Waits in short steps, so that a stop is heard within one.
		// A connection that libpq has found lost (the database told it it
		// was ending, and closed it) has no socket left to wait on.
		while (db != nullptr && running_ && PQstatus(db) == CONNECTION_OK &&
		       PQsocket(db) >= 0) {
			pollfd ready{PQsocket(db), POLLIN, 0};
			if (poll(&ready, 1, static_cast<int>(listen_step.count())) < 0 ||
			    PQconsumeInput(db) == 0)
				break;
			while (PGnotify *notice = PQnotifies(db)) {
				heard_(notice->relname, notice->extra);
				PQfreemem(notice);
			}
		}
		PQfinish(db);
		for (auto waited = std::chrono::milliseconds(0);
		     running_ && waited < reconnect_after; waited += listen_step)
			std::this_thread::sleep_for(listen_step);
	}
}
