// Hearing the changes that other servers keep: on PostgreSQL each kept
// change is announced on one channel (sql_connection::notify) as the
// transaction commits, and each server listens there on a connection of
// its own, so that players of one game on two servers see each other's
// moves as they happen.
#ifndef MEMORIA_WEB_STORE_LISTENER_H
#define MEMORIA_WEB_STORE_LISTENER_H

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

inline constexpr const char *change_channel = "memoria_changes";
inline constexpr const char *presence_channel = "memoria_presence";

// What a server announces: its own tag (so that it can pass over what it
// said itself), the game, and the text for the game's followers.
struct announcement {
	std::string tag;
	std::string id;
	std::string text;
};
// The payload of one, lines of the tag and the ID, then the text; and back.
std::string announcement_payload(const announcement &a);
std::optional<announcement> read_announcement(const std::string &payload);

class change_listener {
public:
	using hearing = std::function<void(const std::string &channel, const std::string &payload)>;
	change_listener() = default;
	~change_listener();
	change_listener(const change_listener &) = delete;
	change_listener &operator=(const change_listener &) = delete;

	// Listens on the PostgreSQL database of `uri`, on a thread of its own,
	// until stopped; a lost connection is made again a second later. What
	// was announced meanwhile is lost, so `reconnected` is called once it
	// listens again, for the server to have its followers read afresh.
	void start(const std::string &uri, hearing heard, std::function<void()> reconnected);
	void stop();

private:
	void listen(const std::string &uri);
	std::atomic<bool> running_{false};
	hearing heard_;
	std::function<void()> reconnected_;
	std::thread thread_;
};

#endif
