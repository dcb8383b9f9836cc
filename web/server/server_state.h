// What the listener and its sessions share, on the server's thread only:
// the configuration, the handler and the hook, and the counts that the caps
// are kept by. Inside the transport only.
#ifndef MEMORIA_WEB_SERVER_SERVER_STATE_H
#define MEMORIA_WEB_SERVER_SERVER_STATE_H

#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <string>

#include "followers.h"
#include "http_server.h"
#include "metrics.h"

struct http_server::state {
	state(boost::asio::io_context &context, server_config c, request_handler h, upgrade_hook f)
	    : io(context), acceptor(context), config(std::move(c)), handler(std::move(h)),
	      follows(std::move(f))
	{
	}
	boost::asio::io_context &io;
	boost::asio::ip::tcp::acceptor acceptor;
	server_config config;
	request_handler handler;
	upgrade_hook follows;
	boost::asio::steady_timer retry{io};
	std::size_t connections = 0;
	// By address and by network.
	std::map<std::string, std::size_t> connections_of;
	std::map<std::string, std::size_t> connections_of_network;
	// The requests whose route allows a larger body, being read now, in
	// all, by address and by network.
	std::size_t large_bodies = 0;
	std::map<std::string, std::size_t> large_bodies_of;
	std::map<std::string, std::size_t> large_bodies_of_network;
	topic_followers followers;
	bool accepting = false;
	void measure_connections() const
	{
		if (config.measured)
			metrics().set(open_connections, {}, static_cast<double>(connections));
	}
};

using server_state = http_server::state;

// Where a client is counted: its address and its network.
struct client_keys {
	std::string address;
	std::string network;
};

inline client_keys keys_of(const boost::asio::ip::address &address)
{
	return {address_key(address), network_key(address)};
}

// Takes one from a count of a map, and the key once it is none.
inline void release(std::map<std::string, std::size_t> &counts, const std::string &key)
{
	const auto at = counts.find(key);
	if (at != counts.end() && --at->second == 0)
		counts.erase(at);
}

// Starts a session on an accepted connection: it counts itself against the
// caps, reads its requests within the limits and answers them, until it
// closes or becomes a WebSocket.
void start_session(std::shared_ptr<server_state> server, boost::asio::ip::tcp::socket socket,
		   client_keys peer, bool from_proxy);

#endif
