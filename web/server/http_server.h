// HTTP on Boost.Beast: every connection costs a socket and a small buffer,
// not a thread, and every wait has a deadline, so no client, slow or many,
// holds the server. Limits are checked before anything is read in full, and
// every refusal is worded by the layer above. The server runs on one thread;
// what takes time is done elsewhere and answered through the handler's sink.
// It knows
// no route and no game: a request goes to one handler, an upgrade to a
// WebSocket to one hook, which names what the socket follows.
#ifndef MEMORIA_WEB_SERVER_HTTP_SERVER_H
#define MEMORIA_WEB_SERVER_HTTP_SERVER_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "failure.h"
#include "sizes.h"
#include "sockets.h"
#include "status.h"

// A request as the handler gets it, whole and within the limits.
struct http_request {
	std::string method;
	std::string path; // the target, without a query
	std::string body;
	std::string client; // the client's address, as the caps count it
	// Each header by its name in lower case.
	std::map<std::string, std::string> headers;
	// A header's value, empty when it was not sent.
	std::string header(const std::string &lower_name) const;
};

// What the handler answers: a status and a body, JSON unless said.
struct http_reply {
	http_reply() = default;
	http_reply(int s, std::string b) : status(s), body(std::move(b)) {}
	int status = status_ok;
	std::string body;
	std::string type = "application/json";
	std::string allow; // for a 405, the methods that the path takes
	// How a cache may keep it (no-store unless said), and its version.
	std::string cache;
	std::string etag;
	// A file's bytes, which every answer of it shares, in place of body.
	std::shared_ptr<const std::string> shared_body;
	std::string encoding; // Content-Encoding, when the body is coded
	std::string vary;
	// Whether it carries the content policy: documents, workers and the
	// API's answers (which a browser may open as a document) do.
	bool policy = true;
};

using reply_sink = std::function<void(http_reply)>;
// Answers through the sink, from any thread; the request is the handler's.
using request_handler = std::function<void(http_request, const reply_sink &)>;
// For a WebSocket upgrade to a path, the hook answers, from any thread,
// with what the socket follows (publish's topic), or with nothing for a 404.
using follow_answer = std::function<void(std::optional<std::string> topic)>;
using upgrade_hook = std::function<void(const std::string &path, const follow_answer &answer)>;

// The answer to a request that the transport refuses before any handler
// sees it (a limit, a deadline, a Host or an Origin), worded by the layer
// above: the status, and why in words.
using refusal_maker = std::function<http_reply(int status, const std::string &why)>;

// The limits by default, which the server's options start from.
inline constexpr std::chrono::milliseconds default_request_deadline{5000};
inline constexpr std::chrono::seconds default_idle_timeout{15};
inline constexpr std::size_t default_head_cap = 8 * kib;
inline constexpr std::size_t default_max_connections = 16000;
// A page holds up to six connections and a WebSocket: room for a class of
// 40 pages behind one address, and some to spare; a network (an IPv4 /24,
// an IPv6 /48) has room for a few such addresses, and no few networks fill
// the server.
inline constexpr std::size_t default_max_connections_per_client = 512;
inline constexpr std::size_t default_max_connections_per_network = 1024;
// The requests of a larger body read at once: so many in all, from one
// address and from one network.
inline constexpr std::size_t default_max_large_bodies = 16;
inline constexpr std::size_t default_max_large_bodies_per_client = 4;
inline constexpr std::size_t default_max_large_bodies_per_network = 6;
// A larger body has so long, then must keep coming at the rate (on average
// since its head), and is cut at the most whatever its rate: a client that
// trickles cannot hold a slot.
inline constexpr std::chrono::seconds large_body_grace{30};
inline constexpr std::size_t large_body_rate = 32 * kib; // bytes a second
inline constexpr std::chrono::seconds large_body_most{180};

struct server_limits {
	// From a request's first byte to its last: head and body.
	std::chrono::milliseconds request_deadline = default_request_deadline;
	// How long a kept-alive connection may wait for its next request.
	std::chrono::milliseconds idle_timeout = default_idle_timeout;
	std::chrono::milliseconds write_deadline = default_request_deadline;
	std::size_t head_cap = default_head_cap;
	std::size_t body_cap = kib;
	std::size_t max_connections = default_max_connections;
	std::size_t max_connections_per_client = default_max_connections_per_client;
	std::size_t max_connections_per_network = default_max_connections_per_network;
	// The requests read at once whose route allows a larger body.
	std::size_t max_large_bodies = default_max_large_bodies;
	std::size_t max_large_bodies_per_client = default_max_large_bodies_per_client;
	std::size_t max_large_bodies_per_network = default_max_large_bodies_per_network;
};

// What a route allows a request's body, once its head is read: a larger
// cap than the server's, read within the large bodies' deadlines.
struct body_allowance {
	std::size_t body_cap = 0;
};
using allowance_hook =
	std::function<body_allowance(const std::string &method, const std::string &path)>;

struct server_config {
	server_limits limits;
	// The Host values that requests may name: the address the server is
	// reached by. An Origin, when sent, must be one of them.
	std::vector<std::string> hosts;
	// A reverse proxy's address: its connections are not capped per
	// address, and the last X-Forwarded-For entry is its client's.
	std::string proxy;
	// A larger body limit and a longer deadline for the routes that take
	// one; none, every request has the limits above.
	allowance_hook allowance;
	// The most that it gives any route.
	std::size_t largest_body = 0;
	// Whether its connections and answers count in the server's metrics
	// (those of the listener that serves them do not).
	bool measured = true;
	// How its refusals are worded; without one, as plain text.
	refusal_maker refusal;
};

class http_server {
public:
	http_server(boost::asio::io_context &io, server_config config, request_handler handler,
		    upgrade_hook follows);
	~http_server();
	http_server(const http_server &) = delete;
	http_server &operator=(const http_server &) = delete;

	result<success> listen(const std::string &host, unsigned short port);
	unsigned short port() const;
	// The Host values that requests may name, once the port is known.
	void set_hosts(std::vector<std::string> hosts);
	void stop_accepting();
	// Sends the text to every WebSocket that follows the topic; from any
	// thread.
	void publish(const std::string &topic, const std::string &text);
	// Sends to every followed topic the text that `text_for` gives it; from
	// any thread.
	void publish_each(std::function<std::string(const std::string &topic)> text_for);
	// The topics that sockets follow; on the server's thread only.
	std::vector<std::string> followed_topics() const;
	// Who hears what the sockets say and when they close; set before the
	// server listens.
	void hear_sockets(socket_events events);

	struct state; // shared with the connections, on the server's thread only

private:
	void accept();
	std::shared_ptr<state> state_;
};

// The key by which an address is counted: an IPv4 address itself, an IPv6
// address by its /64, which one host usually holds whole.
std::string address_key(const boost::asio::ip::address &address);
// The key by which its network is counted: an IPv4 /24, an IPv6 /48 (a
// site's usual prefix).
std::string network_key(const boost::asio::ip::address &address);

#endif
