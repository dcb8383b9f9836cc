/*
 * Counts each client's connections and large-body requests against caps kept in server_state: in
 * all, by address and by network. Each count is held by a slot object that raises it on
 * construction and lowers it in its destructor, so a count lives exactly as long as its slot. A
 * connection_slot always exists and reports a refusal through refused(). A large_body_slot is made
 * only through take, after every cap is checked, and a move hands the counts to the new object so
 * only one destructor gives them back.
 */
#include "caps.h"

#include <algorithm>
#include <utility>

namespace {

// Uses find rather than operator[], so looking up an unseen key reads 0 and adds nothing to the
// map.
std::size_t count_of(const std::map<std::string, std::size_t> &of, const std::string &key)
{
	const auto at = of.find(key);
	return at == of.end() ? 0 : at->second;
}

} // namespace

connection_slot::connection_slot(server_state &server, client_keys peer, bool from_proxy)
    : server_(server), peer_(std::move(peer))
{
	const server_limits &caps = server_.config.limits;
	// At the total cap nothing is counted and both flags stay false, so the destructor gives
	// nothing back.
	if (server_.connections >= caps.max_connections) {
		refused_ = "the server has too many connections; try again later";
		return;
	}
	++server_.connections;
	counted_ = true;
	server_.measure_connections();
	if (from_proxy)
		return;
	// The per-address and per-network counts are raised before they are checked, so a refused
	// connection still holds them until its slot is destroyed; by_client_ makes the destructor
	// release them.
	by_client_ = true;
	const std::size_t mine = ++server_.connections_of[peer_.address];
	const std::size_t ours = ++server_.connections_of_network[peer_.network];
	if (mine > caps.max_connections_per_client)
		refused_ = "too many connections from this address";
	else if (ours > caps.max_connections_per_network)
		refused_ = "too many connections from this network";
}

connection_slot::~connection_slot()
{
	if (by_client_) {
		release(server_.connections_of, peer_.address);
		release(server_.connections_of_network, peer_.network);
	}
	if (counted_) {
		--server_.connections;
		server_.measure_connections();
	}
}

std::optional<large_body_slot> large_body_slot::take(server_state &server,
						     const client_keys &client)
{
	const server_limits &caps = server.config.limits;
	if (server.large_bodies >= caps.max_large_bodies ||
	    count_of(server.large_bodies_of, client.address) >= caps.max_large_bodies_per_client ||
	    count_of(server.large_bodies_of_network, client.network) >=
		    caps.max_large_bodies_per_network)
		return std::nullopt;
	// Only here, after all three caps pass, is a slot built; the constructor itself checks
	// nothing.
	return large_body_slot(server, client);
}

large_body_slot::large_body_slot(server_state &server, client_keys client)
    : server_(&server), client_(std::move(client)), began_(std::chrono::steady_clock::now())
{
	++server_->large_bodies;
	++server_->large_bodies_of[client_.address];
	++server_->large_bodies_of_network[client_.network];
}

// The moved-from slot is left with a null server_, so its destructor releases nothing.
large_body_slot::large_body_slot(large_body_slot &&other) noexcept
    : server_(std::exchange(other.server_, nullptr)), client_(std::move(other.client_)),
      began_(other.began_)
{
}

large_body_slot &large_body_slot::operator=(large_body_slot &&other) noexcept
{
	// Swapping hands this slot's old counts to `other`, whose destructor then releases them.
	std::swap(server_, other.server_);
	std::swap(client_, other.client_);
	std::swap(began_, other.began_);
	return *this;
}

large_body_slot::~large_body_slot()
{
	if (server_ == nullptr)
		return;
	--server_->large_bodies;
	release(server_->large_bodies_of, client_.address);
	release(server_->large_bodies_of_network, client_.network);
}

std::chrono::steady_clock::time_point large_body_slot::due(std::size_t received) const
{
	// The time earned is received × 1000 / large_body_rate milliseconds, so the rate is in bytes a
	// second; with a rate of 100000, 250000 bytes received earn 2500 ms. The result is then raised
	// to at least large_body_grace and capped at large_body_most, both measured from began_.
	const auto earned = std::chrono::milliseconds(
		received * std::chrono::milliseconds(std::chrono::seconds(1)).count() /
		large_body_rate);
	const auto allowed = std::min<std::chrono::milliseconds>(
		std::max<std::chrono::milliseconds>(large_body_grace, earned), large_body_most);
	return began_ + allowed;
}
