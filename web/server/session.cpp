// A session: one connection from accept to close, its requests read within
// the limits and deadlines, answered in turn, and a refusal that lingers.
#include "server_state.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <optional>
#include <utility>

#include "caps.h"
#include "messages.h"
#include "text.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr unsigned http_1_1 = 11;

// A size as the limits' refusals say it: "8 KiB", or in bytes.
std::string size_text(std::size_t bytes)
{
	return bytes % kib == 0 ? std::to_string(bytes / kib) + " KiB"
				: std::to_string(bytes) + " bytes";
}

// One connection, from accept to close. It lives while an operation of its
// own is pending, through the shared pointer that each handler holds.
class connection : public std::enable_shared_from_this<connection> {
public:
	connection(tcp::socket socket, std::shared_ptr<server_state> server, client_keys peer,
		   bool from_proxy)
	    : stream_(std::move(socket)), deadline_(stream_.get_executor()),
	      server_(std::move(server)), peer_(peer), from_proxy_(from_proxy),
	      slot_(*server_, std::move(peer), from_proxy),
	      buffer_(server_->config.limits.head_cap + server_->config.limits.body_cap + kib)
	{
	}
	~connection() { end_large_body(); }
	connection(const connection &) = delete;
	connection &operator=(const connection &) = delete;

	// Reads its first request, or refuses a connection over a cap.
	void start()
	{
		if (slot_.refused() != nullptr)
			return refuse(http::status::service_unavailable, slot_.refused(), true);
		await_request(server_->config.limits.request_deadline);
	}

private:
	// A refusal of the transport's, as the layer above words one.
	void refuse(http::status status, const std::string &why, bool then_close)
	{
		const int number = static_cast<int>(status);
		const refusal_maker &make = server_->config.refusal;
		http_reply plain(number, why);
		plain.type = "text/plain; charset=utf-8";
		answer(make ? make(number, why) : plain, then_close);
	}

	// Waits for a request's first byte: on a kept-alive connection as long
	// as the idle timeout, on a new one no longer than a request may take.
	// A connection that waits holds no buffer, parser or answer: an idle
	// one costs its socket and this object.
	void await_request(std::chrono::milliseconds wait)
	{
		response_.reset();
		body_.reset();
		parser_.reset();
		if (buffer_.size() > 0)
			return read_request();
		buffer_.shrink_to_fit();
		deadline_.expires_after(wait);
		deadline_.async_wait([weak = weak_from_this()](beast::error_code ec) {
			const auto self = weak.lock();
			if (ec || !self)
				return;
			beast::error_code ignored;
			self->stream_.socket().cancel(ignored);
		});
		stream_.socket().async_wait(tcp::socket::wait_read,
					    [self = shared_from_this()](beast::error_code ec) {
						    self->deadline_.cancel();
						    if (ec)
							    return self->close(); // idle, or gone
						    self->read_request();
					    });
	}

	// The whole request, head and body, within one deadline and within the
	// caps, counted on the bytes received whatever the framing.
	// The deadline is a timer of its own, not the stream's, which would
	// close the socket before the 408 could be written.
	void read_request()
	{
		const server_limits &limits = server_->config.limits;
		end_large_body();
		body_cap_ = limits.body_cap;
		parser_.emplace();
		parser_->header_limit(static_cast<std::uint32_t>(limits.head_cap));
		// The parser refuses a Content-Length over its limit as soon as the
		// head is read, before a route could give more: it is given the
		// most that any route gives, and each request's own limit is set
		// once its head is read (limit_body).
		parser_->body_limit(std::max(body_cap_, server_->config.largest_body));
		if (buffer_.size() <= limits.head_cap + body_cap_ + kib)
			buffer_.max_size(limits.head_cap + body_cap_ + kib);
		received_ = 0;
		head_bytes_ = 0;
		stream_.expires_never();
		timed_out_ = false;
		arm_deadline(limits.request_deadline);
		read_more();
	}

	// Cancels the request's deadline when it is read whole, or times out
	// then. Setting it anew cancels the one set before.
	void arm_deadline(std::chrono::milliseconds wait)
	{
		deadline_.expires_after(wait);
		deadline_.async_wait([weak = weak_from_this()](beast::error_code ec) {
			const auto self = weak.lock();
			if (!ec && self)
				self->time_out();
		});
	}

	void time_out()
	{
		timed_out_ = true;
		beast::error_code ignored;
		stream_.socket().cancel(ignored);
	}

	std::chrono::steady_clock::time_point body_due() const
	{
		return large_body_->due(received_ - head_bytes_);
	}

	// Times the larger body out once it falls behind, looking again when
	// its time comes whether more came meanwhile.
	void arm_body_deadline()
	{
		deadline_.expires_at(body_due());
		deadline_.async_wait([weak = weak_from_this()](beast::error_code ec) {
			const auto self = weak.lock();
			// A body read whole meanwhile has freed its slot.
			if (ec || !self || !self->large_body_)
				return;
			if (std::chrono::steady_clock::now() >= self->body_due())
				return self->time_out();
			self->arm_body_deadline();
		});
	}

	// Once the head is read: the request's body limit, and the larger
	// bodies' deadlines when its route gives it a larger one. The buffer
	// grows as the body comes; only so many larger bodies are read at once,
	// in all, from one address and from one network. False when the
	// request was refused.
	bool limit_body()
	{
		const server_state &s = *server_;
		const auto &head = parser_->get();
		const std::string target(head.target());
		const body_allowance more =
			s.config.allowance ? s.config.allowance(std::string(head.method_string()),
								target.substr(0, target.find('?')))
					   : body_allowance{};
		const std::size_t cap =
			std::max(body_cap_, std::min(more.body_cap, s.config.largest_body));
		const auto length = parser_->content_length();
		if (length && *length > cap) {
			refuse(http::status::payload_too_large,
			       "the body is over " + size_text(cap), true);
			return false;
		}
		parser_->body_limit(cap);
		if (cap == body_cap_)
			return true;
		// Behind the proxy, its client's.
		large_body_ = large_body_slot::take(*server_, client_of(head, peer_, from_proxy_));
		if (!large_body_) {
			refuse(http::status::service_unavailable,
			       "too many large requests are being sent; try again later", true);
			return false;
		}
		body_cap_ = cap;
		buffer_.max_size(s.config.limits.head_cap + body_cap_ + kib);
		arm_body_deadline();
		return true;
	}

	// Frees the larger body's slot: once its body is read, or its request
	// given up.
	void end_large_body() { large_body_.reset(); }

	void read_more()
	{
		http::async_read_some(
			stream_, buffer_, *parser_,
			[self = shared_from_this()](beast::error_code ec, std::size_t used) {
				self->received_ += used;
				self->after_read(ec);
			});
	}

	void after_read(beast::error_code ec)
	{
		const server_limits &limits = server_->config.limits;
		if (timed_out_)
			ec = beast::error::timeout;
		if (ec || parser_->is_done())
			deadline_.cancel();
		// The parser stops at the end of the head (it is not eager), so
		// the bytes taken by then are the head's.
		if (!ec && head_bytes_ == 0 && parser_->is_header_done()) {
			head_bytes_ = received_;
			if (head_bytes_ <= limits.head_cap && !limit_body())
				return;
		}
		if (!ec && (head_bytes_ == 0 ? received_ : head_bytes_) > limits.head_cap)
			ec = http::error::header_limit;
		else if (!ec && head_bytes_ != 0 && received_ - head_bytes_ > 2 * body_cap_)
			ec = http::error::body_limit;
		if (ec == http::error::end_of_stream || ec == net::error::eof ||
		    ec == net::error::connection_reset)
			return close();
		if (ec == beast::error::timeout)
			return refuse(http::status::request_timeout, "the request took too long",
				      true);
		if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
			return refuse(http::status::request_header_fields_too_large,
				      "the request head is over " + size_text(limits.head_cap),
				      true);
		if (ec == http::error::body_limit)
			return refuse(http::status::payload_too_large,
				      "the body is over " + size_text(body_cap_), true);
		if (ec)
			return refuse(http::status::bad_request, "the request is not HTTP", true);
		if (!parser_->is_done())
			return read_more();
		end_large_body();
		dispatch(parser_->release());
	}

	void dispatch(wire_request request)
	{
		keep_alive_ = request.keep_alive();
		version_ = request.version();
		if (!same_origin(server_->config.hosts, request))
			return refuse(http::status::forbidden,
				      "this server is not reached by that name", false);
		if (beast::websocket::is_upgrade(request))
			return follow(std::move(request));
		const std::string client = client_of(request, peer_, from_proxy_).address;
		http_request call = call_of(std::move(request), client);
		net::io_context &io = server_->io;
		auto keep = shared_from_this();
		routed_ = true;
		server_->handler(std::move(call), [&io, keep](http_reply reply) {
			net::post(io, [keep, reply = std::move(reply)]() mutable {
				keep->answer(std::move(reply), false);
			});
		});
	}

	// Hands the connection to a WebSocket that follows a topic; it keeps
	// this connection, and its place in the caps, while it is open.
	void follow(wire_request request)
	{
		deadline_.cancel();
		const std::string target(request.target());
		auto held = std::make_shared<wire_request>(std::move(request));
		net::io_context &io = server_->io;
		server_->follows(
			target.substr(0, target.find('?')),
			[&io, self = shared_from_this(), held](std::optional<std::string> topic) {
				net::post(io, [self, held, topic = std::move(topic)]() mutable {
					if (!topic)
						return self->refuse(http::status::not_found,
								    "no WebSocket here", true);
					self->start_following(std::move(*held), *topic);
				});
			});
	}

	void start_following(wire_request request, const std::string &topic)
	{
		const server_limits &limits = server_->config.limits;
		// A quiet socket is pinged well within its idle time, which is
		// longer than a kept-alive connection's.
		const auto idle =
			std::max(limits.idle_timeout * 4, std::chrono::milliseconds(4000));
		const auto f = std::make_shared<follower>(std::move(stream_), shared_from_this(),
							  server_->followers, topic,
							  limits.request_deadline, idle);
		f->start(std::move(request));
	}

	// Writes the answer; a connection no longer trusted is closed after it.
	void answer(http_reply reply, bool then_close)
	{
		if (then_close)
			keep_alive_ = false;
		response_.emplace(static_cast<http::status>(reply.status), version_);
		wire_response &res = *response_;
		const int status = reply.status;
		fill_response(res, std::move(reply), body_);
		res.keep_alive(keep_alive_);
		res.prepare_payload();
		const bool measured = server_->config.measured;
		if (measured && !routed_)
			metrics().add(http_refused, {{"status", std::to_string(status)}});
		routed_ = false;
		stream_.expires_after(server_->config.limits.write_deadline);
		const auto began = std::chrono::steady_clock::now();
		http::async_write(
			stream_, res,
			[self = shared_from_this(), began, measured](beast::error_code ec,
								     std::size_t) {
				if (measured)
					metrics().observe(http_write, {}, seconds_since(began));
				if (!ec && !self->keep_alive_ && self->parser_ &&
				    !self->parser_->is_done())
					return self->linger();
				if (ec || !self->keep_alive_)
					return self->close();
				self->await_request(self->server_->config.limits.idle_timeout);
			});
	}

	// A refusal sent before its request was read whole: the client may be
	// sending still, and a socket closed on unread bytes is reset, which
	// can lose the answer on its way. What comes is read and dropped, for
	// a short while and up to the largest body, before the close.
	void linger()
	{
		constexpr std::chrono::seconds linger_for{2};
		constexpr std::size_t drop_size = 16 * kib;
		beast::error_code ignored;
		stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
		dropped_ = std::make_unique<std::vector<char>>(drop_size);
		received_ = 0;
		stream_.expires_after(linger_for);
		drop();
	}

	void drop()
	{
		stream_.async_read_some(net::buffer(*dropped_), [self = shared_from_this()](
									beast::error_code ec,
									std::size_t used) {
			self->received_ += used;
			const server_config &c = self->server_->config;
			if (ec || self->received_ > c.limits.head_cap + std::max(c.largest_body,
										 c.limits.body_cap))
				return self->close();
			self->drop();
		});
	}

	void close()
	{
		beast::error_code ignored;
		stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
		stream_.close();
	}

	beast::tcp_stream stream_;
	net::steady_timer deadline_;
	bool timed_out_ = false;
	std::shared_ptr<server_state> server_;
	client_keys peer_;
	bool from_proxy_;
	connection_slot slot_;
	beast::flat_buffer buffer_;
	std::optional<http::request_parser<http::string_body>> parser_;
	std::optional<wire_response> response_;
	std::shared_ptr<const std::string> body_;
	std::unique_ptr<std::vector<char>> dropped_; // what a refused client still sends
	std::size_t body_cap_ = 0;                   // of this request, by its route
	std::optional<large_body_slot> large_body_;  // while a larger body is read
	std::size_t received_ = 0;                   // of this request, head and body
	std::size_t head_bytes_ = 0;                 // of its head, once it is whole
	bool keep_alive_ = true;
	bool routed_ = false; // the answer under way is the handler's
	unsigned version_ = http_1_1;
};

} // namespace

void start_session(std::shared_ptr<server_state> server, tcp::socket socket, client_keys peer,
		   bool from_proxy)
{
	std::make_shared<connection>(std::move(socket), std::move(server), std::move(peer),
				     from_proxy)
		->start();
}
