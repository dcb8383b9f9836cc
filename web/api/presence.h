// Who is at the table of a game on two devices. Each device says on its
// socket which seat it holds, by the seat's token; when a seat's last socket
// has been closed for a while, the game's sockets hear that its player has
// left, and when one opens again, that the player is back. Each server
// counts its own sockets and tells the others on the store what it
// announces, so that a device whose socket moved to another server is not
// called away, and one still here on a server is not called away by another.
#ifndef MEMORIA_WEB_API_PRESENCE_H
#define MEMORIA_WEB_API_PRESENCE_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "games.h"
#include "sockets.h"

// How long a seat's sockets stay closed before its player is called away:
// long enough for a reload or a socket opened again after a drop.
inline constexpr std::chrono::seconds away_after{10};

// What the game's sockets hear when the player of a seat leaves or comes
// back.
std::string presence_message(const std::string &id, int seat, bool here);

// What one server tells the others of a seat, and its reading: nothing
// when the text is not one.
std::string presence_note(int seat, bool here);
std::optional<std::pair<int, bool>> read_presence_note(const std::string &text);

// On the server's thread only.
class seat_presence {
public:
	// `publish` sends a text to the game's sockets on this server; `tell`
	// sends a note to the other servers.
	using publisher = std::function<void(const std::string &id, const std::string &text)>;
	seat_presence(boost::asio::io_context &io, publisher publish, publisher tell);

	// The socket holds the seat of the game; a socket says so once.
	void opened(const socket_handle &socket, const std::string &id, int seat);
	void closed(std::uint64_t socket);
	// What another server announced.
	void heard(const std::string &id, int seat, bool here);
	// Whether this is the socket's first seat message: each asks the store
	// once, so a socket cannot make the server read the store at its pace.
	bool first_asking(std::uint64_t socket) { return asked_.insert(socket).second; }
	boost::asio::io_context &io() { return io_; }

private:
	using seat_key = std::pair<std::string, int>;
	struct seat_state {
		int sockets = 0;
		// While its last socket is closed, until its player is called away.
		std::unique_ptr<boost::asio::steady_timer> leaving;
	};
	void announce(const seat_key &key, bool here);
	void went_away(const seat_key &key);
	void remember_away(const seat_key &key);

	boost::asio::io_context &io_;
	publisher publish_;
	publisher tell_;
	std::map<seat_key, seat_state> seats_;
	std::map<std::uint64_t, seat_key> of_socket_;
	std::set<std::uint64_t> asked_; // sockets open that sent their seat
	// The seats called away, and when, to tell a device that opens its
	// socket later; forgotten after a while, or the oldest past a count.
	std::map<seat_key, std::chrono::steady_clock::time_point> away_;
};

// Reads what a socket of the game says: `{"type": "seat", "token": T}`
// holds the seat whose token T is, once the store says so; anything else is
// answered with an error message on that socket.
void hear_socket(game_service &service, seat_presence &presence, const socket_handle &from,
		 const std::string &id, const std::string &text);

#endif
