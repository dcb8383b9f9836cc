// The listener: it accepts connections and hands each to a session, and
// gives the layer above the sockets that follow topics.
#include "http_server.h"

#include <boost/asio/post.hpp>
#include <algorithm>
#include <utility>

#include "server_state.h"
#include "text.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Names are looked up as given, in lower case; a missing header reads as an empty string, just
// like an empty one.
std::string http_request::header(const std::string &lower_name) const
{
	const auto at = headers.find(lower_name);
	return at == headers.end() ? "" : at->second;
}

namespace {

// The address with its first bytes kept and the rest zero (an IPv4 address
// mapped into IPv6 taken as IPv4), and the prefix's length after a '/',
// but for a whole IPv4 address.
std::string prefix_key(const net::ip::address &address, std::ptrdiff_t v4_bytes,
		       std::ptrdiff_t v6_bytes)
{
	constexpr std::ptrdiff_t byte_bits = 8;
	// An IPv4-mapped IPv6 address is keyed as the IPv4 address it carries, so one client counts
	// the same either way.
	const bool mapped = address.is_v6() && address.to_v6().is_v4_mapped();
	if (address.is_v4() || mapped) {
		net::ip::address_v4::bytes_type bytes =
			(mapped ? net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6())
				: address.to_v4())
				.to_bytes();
		std::fill(bytes.begin() + v4_bytes, bytes.end(), 0);
		const std::string text = net::ip::address_v4(bytes).to_string();
		return v4_bytes == static_cast<std::ptrdiff_t>(bytes.size())
			       ? text
			       : text + "/" + std::to_string(v4_bytes * byte_bits);
	}
	net::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
	std::fill(bytes.begin() + v6_bytes, bytes.end(), 0);
	// With 2001:db8:1:2:3:4:5:6 and 8 bytes kept this gives "2001:db8:1:2::/64".
	return net::ip::address_v6(bytes).to_string() + "/" + std::to_string(v6_bytes * byte_bits);
}

} // namespace

std::string address_key(const net::ip::address &address)
{
	constexpr std::ptrdiff_t whole_v4 = 4;
	// All addresses in one IPv6 /64 are counted as a single client.
	constexpr std::ptrdiff_t v6_host = 8; // a /64
	return prefix_key(address, whole_v4, v6_host);
}

std::string network_key(const net::ip::address &address)
{
	constexpr std::ptrdiff_t v4_network = 3; // a /24
	constexpr std::ptrdiff_t v6_site = 6;    // a /48
	return prefix_key(address, v4_network, v6_site);
}

http_server::http_server(net::io_context &io, server_config config, request_handler handler,
			 upgrade_hook follows)
    : state_(std::make_shared<state>(io, std::move(config), std::move(handler), std::move(follows)))
{
}

http_server::~http_server()
{
	stop_accepting();
}

result<success> http_server::listen(const std::string &host, unsigned short port)
{
	boost::system::error_code ec;
	// Only numeric addresses are accepted; no name is resolved.
	const net::ip::address address = net::ip::make_address(host, ec);
	if (ec)
		return failure{host + " is not a numeric address"};
	const tcp::endpoint endpoint(address, port);
	tcp::acceptor &acceptor = state_->acceptor;
	// Each call returns its error code, which tests true on failure, so the chain stops at the
	// first step that fails and ec holds that error for the message.
	if (!acceptor.open(endpoint.protocol(), ec) &&
	    !acceptor.set_option(net::socket_base::reuse_address(true), ec) &&
	    !acceptor.bind(endpoint, ec) &&
	    !acceptor.listen(net::socket_base::max_listen_connections, ec)) {
		// accepting is set before the first accept, because the accept handler drops every result
		// while it is false.
		state_->accepting = true;
		accept();
		return success{};
	}
	return failure{"cannot listen on " + host + " port " + std::to_string(port) + ": " +
		       ec.message()};
}

unsigned short http_server::port() const
{
	boost::system::error_code ec;
	// Gives the port actually bound, which is how a listen on port 0 learns the one the system
	// chose.
	return state_->acceptor.local_endpoint(ec).port();
}

void http_server::set_hosts(std::vector<std::string> hosts)
{
	for (std::string &host : hosts)
		host = lowercase(host);
	state_->config.hosts = std::move(hosts);
}

void http_server::hear_sockets(socket_events events)
{
	state_->followers.events = std::move(events);
}

void http_server::publish(const std::string &topic, const std::string &text)
{
	// Posted to the server's thread, the only place the followers may be touched, so it can be
	// called from the worker pools; the topic and the text are copied into the handler.
	net::post(state_->io, [s = state_, topic, text] { s->followers.publish(topic, text); });
}

void http_server::publish_each(std::function<std::string(const std::string &topic)> text_for)
{
	// text_for runs on the server's thread, once for each topic followed when the handler runs.
	net::post(state_->io, [s = state_, text_for = std::move(text_for)] {
		for (const std::string &topic : s->followers.topics())
			s->followers.publish(topic, text_for(topic));
	});
}

std::vector<std::string> http_server::followed_topics() const
{
	// Reads the followers directly instead of posting, so the caller must already be on the
	// server's thread.
	return state_->followers.topics();
}

void http_server::stop_accepting()
{
	state_->accepting = false;
	boost::system::error_code ignored;
	// Closing the acceptor cancels the pending accept; its handler then sees accepting false and
	// starts no other.
	state_->acceptor.close(ignored);
}

void http_server::accept()
{
	state_->acceptor.async_accept([s = state_, this](boost::system::error_code ec,
							 tcp::socket socket) {
		// After stop_accepting, a socket that was still accepted is closed as it goes out of
		// scope.
		if (!s->accepting)
			return;
		if (!ec) {
			// No Nagle delay: answers are small and go out whole.
			boost::system::error_code ignored;
			socket.set_option(tcp::no_delay(true), ignored);
			const tcp::endpoint remote = socket.remote_endpoint(ignored);
			const client_keys peer = keys_of(remote.address());
			// The peer counts as the proxy only when its address text matches the configured proxy
			// exactly; an empty proxy means none.
			const bool from_proxy = !s->config.proxy.empty() &&
						remote.address().to_string() == s->config.proxy;
			start_session(s, std::move(socket), peer, from_proxy);
			// The next accept starts only after this connection is handed on, so one accept is
			// pending at a time.
			return accept();
		}
		// A failed accept (no descriptor left) is tried again a little
		// later: the connections that end free what the next one needs.
		constexpr std::chrono::milliseconds retry_accept{50};
		s->retry.expires_after(retry_accept);
		s->retry.async_wait([s, this](boost::system::error_code) {
			// The check keeps a stop that came during the wait from starting another accept.
			if (s->accepting)
				accept();
		});
	});
}
