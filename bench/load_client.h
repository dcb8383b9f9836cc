// The load bench's clients: kept-alive HTTP connections from addresses of
// their own, each making one request at a time, and the figures they count.
#ifndef MEMORIA_BENCH_LOAD_CLIENT_H
#define MEMORIA_BENCH_LOAD_CLIENT_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asio_names.h"

// Counters shared by every client and player of one run; latencies_ms gets one entry for each move
// of the timed phase.
struct figures {
	long moves = 0;
	long failed_moves = 0;
	long mismatched = 0;
	long idle_requests = 0;
	long idle_failed = 0;
	long trickler_cuts = 0;
	long lost = 0;
	std::vector<double> latencies_ms;
};

// io has a concurrency hint of one because all clients run on one thread. ports holds one port for
// each server, and clearing running stops the repeating idle and trickle loops.
struct load {
	net::io_context io{1};
	std::vector<int> ports; // one a server
	figures f;
	bool running = true;
};

// A kept-alive HTTP connection that makes one request at a time.
class client : public std::enable_shared_from_this<client> {
public:
	using answer = std::function<void(int status, const std::string &body)>;
	// server chooses a port round-robin: with two ports, server 3 takes the second. ports must not
	// be empty.
	client(load &l, const std::string &from, std::size_t server = 0)
	    : load_(l), stream_(l.io), from_(from), port_(l.ports[server % l.ports.size()])
	{
	}

	void connect(std::function<void(bool)> done)
	{
		beast::error_code ec;
		tcp::socket &socket = stream_.socket();
		socket.open(tcp::v4(), ec);
		// Binding to from_ with port 0 gives the connection its own source address and a port the
		// kernel picks.
		socket.bind(tcp::endpoint(net::ip::make_address(from_), 0), ec);
		if (ec)
			return done(false);
		stream_.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"),
						    static_cast<unsigned short>(port_)),
				      [self = shared_from_this(), done](beast::error_code e) {
					      beast::error_code ignored;
					      // Nagle is turned off so that small requests leave at once; a failure
					      // here is ignored.
					      self->stream_.socket().set_option(tcp::no_delay(true),
										ignored);
					      done(!e);
				      });
	}

	// A status of 0 means the connection failed.
	void request(http::verb method, const std::string &target, const std::string &body,
		     answer done, const std::string &browser = "")
	{
		// 11 is HTTP/1.1, which keeps the connection alive. request_ is a member because
		// async_write still reads it after this returns.
		request_ = {method, target, 11};
		request_.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
		if (!browser.empty())
			request_.set("X-Memoria-Browser", browser);
		if (method == http::verb::post)
			request_.set(http::field::content_type, "application/json");
		request_.body() = body;
		// prepare_payload sets Content-Length from the body.
		request_.prepare_payload();
		// The 30-second deadline covers this write and the read after it. Running past it ends the
		// operation with an error, which reaches done as status 0.
		stream_.expires_after(std::chrono::seconds(30));
		http::async_write(
			stream_, request_,
			[self = shared_from_this(), done](beast::error_code ec, std::size_t) {
				if (ec)
					return done(0, "");
				self->read(done);
			});
	}

	tcp::socket &socket() { return stream_.socket(); }

private:
	void read(const answer &done)
	{
		// The response is emptied before each read, while buffer_ keeps any bytes already received
		// past the last response.
		response_ = {};
		http::async_read(
			stream_, buffer_, response_,
			[self = shared_from_this(), done](beast::error_code ec, std::size_t) {
				if (ec)
					return done(0, "");
				done(static_cast<int>(self->response_.result_int()),
				     self->response_.body());
			});
	}

	load &load_;
	beast::tcp_stream stream_;
	std::string from_;
	int port_;
	beast::flat_buffer buffer_;
	http::request<http::string_body> request_;
	http::response<http::string_body> response_;
};

#endif
