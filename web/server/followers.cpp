/*
 * Keeps the WebSockets that follow each topic and sends them the texts published to it. A follower
 * is built from a stream taken from a connection, and start accepts the upgrade; only then is it
 * numbered and registered under its topic. After that it loops on reads, passing each text to
 * events.said, and writes its queued texts one at a time. topic_followers holds weak pointers
 * only, so a follower stays alive through the shared_from_this captured by its pending handlers.
 * When the last handler lets it go, its destructor lowers the open count, prunes its topic and
 * reports events.closed.
 */
#include "followers.h"

#include <algorithm>

#include "metrics.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// A client message says who the client is at most: nothing needs more.
constexpr std::size_t client_message_cap = 1024;
// A socket this far behind is not reading: it is closed, and its device
// catches up from the store when it comes back.
constexpr std::size_t queue_cap = 64;

} // namespace

bool socket_handle::open() const
{
	// Reads false once the follower is destroyed or has marked itself closed.
	const auto f = f_.lock();
	return f && f->is_open();
}

void socket_handle::send(const std::string &text) const
{
	// Does nothing when the follower is already gone.
	if (const auto f = f_.lock())
		f->send(std::make_shared<const std::string>(text));
}

void topic_followers::add(const std::string &topic, const std::shared_ptr<follower> &f)
{
	of_topic_[topic].push_back(f);
	measure();
}

void topic_followers::measure() const
{
	// Sets two gauges: the sockets accepted and still alive, and the topics with at least one
	// entry.
	metrics().set(open_sockets, {}, static_cast<double>(open_sockets_));
	metrics().set(followed_games, {}, static_cast<double>(of_topic_.size()));
}

void topic_followers::forget_closed(const std::string &topic)
{
	const auto found = of_topic_.find(topic);
	if (found == of_topic_.end())
		return;
	std::vector<std::weak_ptr<follower>> &list = found->second;
	// When this runs from a follower's destructor, that follower's weak pointer is already
	// expired, so it is dropped here too.
	list.erase(std::remove_if(list.begin(), list.end(),
				  [](const std::weak_ptr<follower> &w) { return w.expired(); }),
		   list.end());
	if (list.empty())
		of_topic_.erase(found);
}

std::vector<std::string> topic_followers::topics() const
{
	std::vector<std::string> all;
	for (const auto &entry : of_topic_)
		all.push_back(entry.first);
	return all;
}

void topic_followers::publish(const std::string &topic, const std::string &text)
{
	const auto found = of_topic_.find(topic);
	if (found == of_topic_.end())
		return;
	// One shared string serves every socket of the topic, so a publish copies the text once.
	const auto shared = std::make_shared<const std::string>(text);
	std::vector<std::weak_ptr<follower>> &list = found->second;
	list.erase(std::remove_if(list.begin(), list.end(),
				  [&shared](const std::weak_ptr<follower> &w) {
					  const auto f = w.lock();
					  if (f)
						  f->send(shared);
					  // Dead entries are removed during the same pass that sends to the live ones.
					  return !f;
				  }),
		   list.end());
	if (list.empty())
		of_topic_.erase(found);
}

follower::follower(beast::tcp_stream stream, std::shared_ptr<void> holder,
		   topic_followers &followers, std::string topic,
		   std::chrono::milliseconds handshake, std::chrono::milliseconds idle)
    : socket_(std::move(stream)), holder_(std::move(holder)), followers_(followers),
      topic_(std::move(topic))
{
	// The WebSocket's own timeouts, pings included, replace the stream's.
	beast::get_lowest_layer(socket_).expires_never();
	websocket::stream_base::timeout limits{};
	limits.handshake_timeout = handshake;
	limits.idle_timeout = idle;
	limits.keep_alive_pings = true;
	socket_.set_option(limits);
	// A client message over the cap fails the read in read(), which ends the socket.
	socket_.read_message_max(client_message_cap);
}

// On the server's thread, where its last handler let it go.
follower::~follower()
{
	// number_ is set only after a successful accept, so a socket whose handshake failed neither
	// lowers the count nor is reported closed.
	if (number_ != 0)
		--followers_.open_sockets_;
	followers_.forget_closed(topic_);
	followers_.measure();
	if (number_ != 0 && followers_.events.closed)
		followers_.events.closed(number_);
}

void follower::start(beast::http::request<beast::http::string_body> request)
{
	request_ = std::move(request);
	// The captured self keeps the follower alive through the handshake; if it fails, the follower
	// was never registered and is destroyed with this handler.
	socket_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
		if (ec)
			return;
		self->open_ = true;
		// Numbers start at 1, so 0 marks a socket that was never accepted.
		self->number_ = ++self->followers_.sockets_opened;
		++self->followers_.open_sockets_;
		self->followers_.add(self->topic_, self);
		self->read();
	});
}

void follower::read()
{
	// Only one read is ever pending; each completion starts the next, so the loop stops only on an
	// error.
	socket_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
		if (ec) {
			// Closed, timed out, or a message over the cap: gone.
			self->open_ = false;
			return;
		}
		if (self->socket_.got_text() && self->followers_.events.said)
			self->followers_.events.said(socket_handle(self, self->number_),
						     self->topic_,
						     beast::buffers_to_string(self->in_.data()));
		// Emptying the buffer keeps the next message from being appended to this one.
		self->in_.consume(self->in_.size());
		self->read();
	});
}

void follower::send(const std::shared_ptr<const std::string> &text)
{
	if (!open_)
		return;
	// Instead of queueing past the cap, the socket is closed; closing the TCP layer makes the
	// pending read and write fail, so their handlers release the follower.
	if (out_.size() >= queue_cap) {
		open_ = false;
		beast::get_lowest_layer(socket_).close();
		return;
	}
	out_.push_back(text);
	// Only the text that makes the queue non-empty starts a write; the write chain drains the
	// rest, so one async_write is pending at a time.
	if (out_.size() == 1)
		write();
}

void follower::write()
{
	socket_.text(true);
	socket_.async_write(beast::net::buffer(*out_.front()),
			    [self = shared_from_this()](beast::error_code ec, std::size_t) {
				    // The front text is popped only after its write completes, because the buffer
				    // points into that string until then. After an error the rest of the queue is
				    // left unsent, and open_ false makes later sends return at once.
				    self->out_.pop_front();
				    if (ec) {
					    self->open_ = false;
					    return;
				    }
				    if (!self->out_.empty())
					    self->write();
			    });
}
