// A request whose route allows a larger body (a deck) holds one of a few
// slots while its body is read: so many in all, from one address and from
// one network. It has as long as it keeps to a rate, after a grace, and at
// most a deadline. Inside the transport only.
#ifndef MEMORIA_WEB_SERVER_LARGE_BODY_H
#define MEMORIA_WEB_SERVER_LARGE_BODY_H

#include <chrono>
#include <cstddef>
#include <optional>

#include "server_state.h"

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
