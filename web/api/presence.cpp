/*
 * Tracks which seats of each game have a socket open on this server, and announces a seat here or
 * away both to the game's local sockets and, as a short note, to the other servers. hear_socket
 * checks a socket's token against the store on the work pool, then posts back to the io thread so
 * that opened runs there. closed starts a timer when a seat's last socket closes, and went_away
 * announces the seat away only if no socket reopened meanwhile. Seats called away are kept in
 * away_ so that a socket opening later hears of them. heard applies another server's note to this
 * server's counts.
 */
#include "presence.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

namespace net = boost::asio;
using nlohmann::json;

namespace {

// Seats called away are remembered for an hour, and no more than so many.
constexpr std::chrono::hours away_remembered{1};
// When away_ holds this many seats, remember_away drops the one called away earliest before adding
// another.
constexpr std::size_t away_cap = 10000;

std::string socket_error(const std::string &why)
{
	return json{{"type", "error"}, {"error", why}}.dump();
}

} // namespace

std::string presence_message(const std::string &id, int seat, bool here)
{
	return json{{"type", "presence"}, {"game", id}, {"seat", seat}, {"here", here}}.dump();
}

std::string presence_note(int seat, bool here)
{
	return std::to_string(seat) + (here ? " here" : " away");
}

std::optional<std::pair<int, bool>> read_presence_note(const std::string &text)
{
	// Matches the text against every note that can be made, so only seats below max_players are
	// read; for example "1 away" gives seat 1, not here.
	for (int seat = 0; seat < max_players; ++seat) {
		for (const bool here : {true, false}) {
			if (text == presence_note(seat, here))
				return std::pair{seat, here};
		}
	}
	return std::nullopt;
}

seat_presence::seat_presence(net::io_context &io, publisher publish, publisher tell)
    : io_(io), publish_(std::move(publish)), tell_(std::move(tell))
{
}

void seat_presence::announce(const seat_key &key, bool here)
{
	publish_(key.first, presence_message(key.first, key.second, here));
	tell_(key.first, presence_note(key.second, here));
}

void seat_presence::opened(const socket_handle &socket, const std::string &id, int seat)
{
	// A closed socket, or one whose seat is already counted, changes nothing.
	if (!socket.open() || of_socket_.count(socket.number()) != 0)
		return;
	const seat_key key{id, seat};
	of_socket_[socket.number()] = key;
	seat_state &s = seats_[key];
	if (++s.sockets == 1) {
		// Back before it was called away, or after: either way the
		// others hear it, those on other servers too, whose own count
		// may be waiting to call it away.
		s.leaving.reset();
		away_.erase(key);
		announce(key, true);
	}
	// The newly seated device hears of each other seat of this game still remembered as away.
	for (const auto &[other, since] : away_) {
		if (other.first == id && other.second != seat)
			socket.send(presence_message(id, other.second, false));
	}
}

void seat_presence::closed(std::uint64_t socket)
{
	asked_.erase(socket);
	const auto found = of_socket_.find(socket);
	if (found == of_socket_.end())
		return;
	const seat_key key = found->second;
	of_socket_.erase(found);
	seat_state &s = seats_[key];
	if (--s.sockets > 0)
		return;
	s.leaving = std::make_unique<net::steady_timer>(io_, away_after);
	s.leaving->async_wait([this, key](const boost::system::error_code &ec) {
		// Destroying the timer through leaving.reset() in opened cancels the wait with an error,
		// so only a wait that ran its full away_after calls the seat away.
		if (!ec)
			went_away(key);
	});
}

void seat_presence::went_away(const seat_key &key)
{
	const auto found = seats_.find(key);
	// A socket may have reopened after the timer fired but before this handler ran.
	if (found == seats_.end() || found->second.sockets > 0)
		return;
	seats_.erase(found);
	remember_away(key);
	announce(key, false);
}

void seat_presence::remember_away(const seat_key &key)
{
	const auto now = std::chrono::steady_clock::now();
	// Entries older than away_remembered are dropped first, so the cap only removes a live entry
	// when the map is full.
	for (auto i = away_.begin(); i != away_.end();)
		i = now - i->second > away_remembered ? away_.erase(i) : std::next(i);
	if (away_.size() >= away_cap) {
		const auto oldest = std::min_element(
			away_.begin(), away_.end(),
			[](const auto &a, const auto &b) { return a.second < b.second; });
		away_.erase(oldest);
	}
	away_[key] = now;
}

void seat_presence::heard(const std::string &id, int seat, bool here)
{
	const seat_key key{id, seat};
	const auto found = seats_.find(key);
	const int sockets = found == seats_.end() ? 0 : found->second.sockets;
	if (!here && sockets > 0) {
		// Closed on another server, still open here: not away.
		announce(key, true);
		return;
	}
	if (here) {
		// Open on another server: this one's closed sockets call nobody
		// away.
		away_.erase(key);
		if (found != seats_.end() && sockets == 0)
			seats_.erase(found);
	} else {
		remember_away(key);
	}
	// Only this server's sockets hear it; telling would send the note back to the other servers.
	publish_(id, presence_message(id, seat, here));
}

void hear_socket(game_service &service, seat_presence &presence, const socket_handle &from,
		 const std::string &id, const std::string &text)
{
	const json said = json::parse(text, nullptr, false);
	if (!said.is_object() || said.size() != 2 || said.value("type", json()) != "seat" ||
	    !said.value("token", json()).is_string())
		return from.send(
			socket_error(R"(a socket says only {"type": "seat", "token": T})"));
	// Marked before the store is read, so a second seat message is refused while the first is
	// still being checked.
	if (!presence.first_asking(from.number()))
		return from.send(socket_error("a socket says its seat once"));
	const std::string token = said["token"].get<std::string>();
	service.run([&service, &presence, from, id, token] {
		const result<std::optional<int>> seat = seat_holding(service, id, token);
		// seat_presence is used only on the server's thread, so the store's answer is handed back
		// there.
		net::post(presence.io(), [&presence, from, id, seat] {
			if (!seat)
				return from.send(socket_error(seat.error().reason));
			if (!*seat)
				return from.send(
					socket_error("no seat of this game has that token"));
			presence.opened(from, id, **seat);
		});
	});
}
