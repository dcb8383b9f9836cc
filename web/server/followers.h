// The WebSockets that follow topics (for the API, a game each): each is
// upgraded from a request whose path the server's hook names a topic, and
// hears every text published to that topic until it closes. What a client
// says (a text of at most 1 KiB) and its socket's closing are told to the
// layer above, which may answer that socket alone; pings keep a quiet
// socket open past the HTTP idle timeout and close one whose peer has gone.
#ifndef MEMORIA_WEB_SERVER_FOLLOWERS_H
#define MEMORIA_WEB_SERVER_FOLLOWERS_H

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sockets.h"

// On the server's thread only.
class topic_followers {
public:
	socket_events events;
	std::uint64_t sockets_opened = 0;

	void add(const std::string &topic, const std::shared_ptr<follower> &f);
	// Sends the text to every socket that follows the topic.
	void publish(const std::string &topic, const std::string &text);
	// Every topic followed now.
	std::vector<std::string> topics() const;
	// Drops the sockets of the topic that have closed, and the topic with
	// its last, so that sockets to topics made up leave nothing behind.
	void forget_closed(const std::string &topic);

private:
	friend class follower;
	void measure() const;
	std::size_t open_sockets_ = 0;
	std::map<std::string, std::vector<std::weak_ptr<follower>>> of_topic_;
};

class follower : public std::enable_shared_from_this<follower> {
public:
	// `holder` keeps the connection it came from, and so its place in the
	// connection caps, for as long as the socket is open.
	follower(boost::beast::tcp_stream stream, std::shared_ptr<void> holder,
		 topic_followers &followers, std::string topic, std::chrono::milliseconds handshake,
		 std::chrono::milliseconds idle);
	~follower();
	follower(const follower &) = delete;
	follower &operator=(const follower &) = delete;
	void start(boost::beast::http::request<boost::beast::http::string_body> request);
	void send(const std::shared_ptr<const std::string> &text);
	bool is_open() const { return open_; }

private:
	void read();
	void write();

	boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
	boost::beast::http::request<boost::beast::http::string_body> request_; // until accepted
	std::shared_ptr<void> holder_;
	topic_followers &followers_;
	std::string topic_;
	std::uint64_t number_ = 0; // once accepted
	boost::beast::flat_buffer in_;
	std::deque<std::shared_ptr<const std::string>> out_;
	bool open_ = false;
};

#endif
