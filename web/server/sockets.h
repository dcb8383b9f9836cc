// The sockets that follow topics, as the layer above the transport sees
// them: what each says, its closing, and a way to answer it alone.
#ifndef MEMORIA_WEB_SERVER_SOCKETS_H
#define MEMORIA_WEB_SERVER_SOCKETS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class follower;

// A socket as the layer above holds it, on the server's thread only: it can
// be written to while it is open, and is known by a number that no other
// socket of the server's life has.
class socket_handle {
public:
	socket_handle(std::weak_ptr<follower> f, std::uint64_t number)
	    : f_(std::move(f)), number_(number)
	{
	}
	bool open() const;
	void send(const std::string &text) const;
	std::uint64_t number() const { return number_; }

private:
	std::weak_ptr<follower> f_;
	std::uint64_t number_;
};

// What the sockets say, and their closing, heard on the server's thread.
struct socket_events {
	std::function<void(const socket_handle &from, const std::string &topic,
			   const std::string &text)>
		said;
	std::function<void(std::uint64_t socket)> closed;
};

#endif
