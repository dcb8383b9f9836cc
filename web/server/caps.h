// The caps a client is counted against, each a slot held while it lasts:
// its connections, and the larger bodies it sends. So many in all, from one
// address and from one network. Inside the transport only.
#ifndef MEMORIA_WEB_SERVER_CAPS_H
#define MEMORIA_WEB_SERVER_CAPS_H

#include <chrono>
#include <cstddef>
#include <optional>

#include "server_state.h"

// A connection counted from its accept to its close; one from the proxy
// counts in all only, its clients being many.
class connection_slot {
public:
	connection_slot(server_state &server, client_keys peer, bool from_proxy);
	connection_slot(const connection_slot &) = delete;
	connection_slot &operator=(const connection_slot &) = delete;
	~connection_slot();

	// Why the connection is refused (a cap it passes), or nothing.
	const char *refused() const { return refused_; }

private:
	server_state &server_;
	client_keys peer_;
	bool counted_ = false;   // in all
	bool by_client_ = false; // by address and network too
	const char *refused_ = nullptr;
};

// A request whose route allows a larger body (a deck) holds one of a few
// slots while its body is read. It has as long as it keeps to a rate,
// after a grace, and at most a deadline.
class large_body_slot {
public:
	// A slot for the client from now, or none when a cap is reached.
	static std::optional<large_body_slot> take(server_state &server, const client_keys &client);

	large_body_slot(large_body_slot &&other) noexcept;
	large_body_slot &operator=(large_body_slot &&other) noexcept;
	large_body_slot(const large_body_slot &) = delete;
	large_body_slot &operator=(const large_body_slot &) = delete;
	// Frees the slot: its body was read, or its request given up.
	~large_body_slot();

	// When the body, `received` bytes of it come so far, has fallen behind:
	// at its grace, or later for each rate's worth of bytes, and at its
	// most.
	std::chrono::steady_clock::time_point due(std::size_t received) const;

private:
	large_body_slot(server_state &server, client_keys client);

	server_state *server_;
	client_keys client_;
	std::chrono::steady_clock::time_point began_;
};

#endif
