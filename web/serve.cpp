#include "serve.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <signal.h>
#include <thread>

#include "deck.h"
#include "errors.h"
#include "http_server.h"
#include "listener.h"
#include "metrics.h"
#include "presence.h"
#include "usage.h"

namespace net = boost::asio;

namespace {

// How long moves under way may take to finish once the server is told to stop.
constexpr std::chrono::seconds stop_grace{3};
// Unfinished games that saw no change for this long are removed.
constexpr std::chrono::hours unfinished_kept{7 * 24};
// The store is tidied this often, a batch of games a transaction.
constexpr std::chrono::seconds tidy_every{60};
constexpr int tidy_batch = 100;
constexpr int tidy_batches = 20; // a round at most, so a backlog goes over rounds

// The Host values that requests may name: the bound address and port, and
// the names given, alone or with the port.
std::vector<std::string> reachable_as(const std::string &host,
				      const std::vector<std::string> &names, unsigned short port)
{
	const bool ipv6 = host.find(':') != std::string::npos;
	const std::string p = ":" + std::to_string(port);
	std::vector<std::string> hosts{(ipv6 ? "[" + host + "]" : host) + p};
	if (host == "127.0.0.1" || host == "::1")
		hosts.push_back("localhost" + p);
	for (const std::string &name : names) {
		hosts.push_back(name);
		hosts.push_back(name + p);
	}
	return hosts;
}

// Stops taking players, lets the moves under way finish within the grace,
// then stops the server's thread whatever the connections do.
void stop_when_settled(net::io_context &io, net::steady_timer &timer, game_service &service,
		       std::chrono::steady_clock::time_point give_up)
{
	if (service.busy == 0 || std::chrono::steady_clock::now() >= give_up)
		return io.stop();
	constexpr std::chrono::milliseconds settle_check{20};
	timer.expires_after(settle_check);
	timer.async_wait([&io, &timer, &service, give_up](const boost::system::error_code &) {
		stop_when_settled(io, timer, service, give_up);
	});
}

// Removes, on the pool, the games past their keeping: a batch a transaction,
// so that no move waits for more than one batch. The games that sockets
// follow (`followed`) are kept waiting first; the sockets of a game removed
// are told.
void tidy_store(game_service &service, http_server &server, std::chrono::hours keep_finished,
		const std::vector<std::string> &followed)
{
	const std::int64_t now = unix_ms();
	if (const result<success> kept = service.store->keep_followed(followed, now); !kept)
		report("keeping the followed games: " + kept.error().reason);
	const auto ms = [](std::chrono::hours h) {
		return std::chrono::duration_cast<std::chrono::milliseconds>(h).count();
	};
	const store_caps caps = caps_at(service, now);
	const store_horizon past{now - ms(keep_finished), now - ms(unfinished_kept),
				 caps.waiting_since_ms, caps.invited_since_ms,
				 now - ms(sent_deck_kept)};
	for (int round = 0; round < tidy_batches; ++round) {
		const result<std::vector<std::string>> removed =
			service.store->tidy(past, tidy_batch);
		if (!removed) {
			report("tidying the store: " + removed.error().reason);
			return;
		}
		for (const std::string &id : *removed)
			server.publish(id, removed_message(id));
		if (removed->size() < static_cast<std::size_t>(tidy_batch))
			return;
	}
}

// On the server's thread, where the sockets' topics are read.
void tidy_now_and_then(net::steady_timer &timer, game_service &service, http_server &server,
		       std::chrono::hours keep_finished)
{
	service.run([&service, &server, keep_finished, followed = server.followed_topics()] {
		tidy_store(service, server, keep_finished, followed);
	});
	timer.expires_after(tidy_every);
	timer.async_wait(
		[&timer, &service, &server, keep_finished](const boost::system::error_code &ec) {
			if (!ec)
				tidy_now_and_then(timer, service, server, keep_finished);
		});
}

int serve(const web_options &o, game_service &service, const page_files &page)
{
	net::io_context io(1);
	for (const char *kind : {"failed", "timed_out"})
		metrics().add(judge_failures, {{"kind", kind}}, 0);
	net::thread_pool workers(worker_count());
	service.run = [&workers](std::function<void()> work) {
		net::post(workers, std::move(work));
	};
	// Sent decks are read here, two at a time at most, whatever else waits.
	constexpr std::size_t deck_readers = 2;
	net::thread_pool deck_workers(deck_readers);
	service.run_decks = [&deck_workers](std::function<void()> work) {
		net::post(deck_workers, std::move(work));
	};
	server_config config;
	config.limits.max_connections = static_cast<std::size_t>(o.max_connections);
	config.limits.max_connections_per_client =
		static_cast<std::size_t>(o.max_connections_per_client);
	config.limits.max_connections_per_network =
		static_cast<std::size_t>(o.max_connections_per_network);
	config.limits.idle_timeout = std::chrono::seconds(o.idle_timeout_s);
	config.proxy = o.proxy;
	config.allowance = route_allowance;
	config.refusal = transport_refusal;
	config.largest_body = max_deck_bytes;
	http_server server(
		io, config,
		[&service, &page](http_request call, const reply_sink &done) {
			route_request(service, page, std::move(call), done);
		},
		[&service](const std::string &path, const follow_answer &answer) {
			follow_game(service, path, answer);
		});
	// Each kept change goes to the sockets that follow its game: those on
	// this server at once, those on the others through the store.
	service.changed = [&server](const std::string &id, const std::string &answer) {
		server.publish(id, change_message(id, answer));
	};
	// Who is at the table: told to this server's sockets at once, to the
	// others' through the store.
	seat_presence presence(
		io,
		[&server](const std::string &id, const std::string &text) {
			server.publish(id, text);
		},
		[&service](const std::string &id, const std::string &note) {
			service.run([&service, id, note] {
				const result<success> told = service.store->announce(id, note);
				if (!told)
					report("telling the other servers: " + told.error().reason);
			});
		});
	server.hear_sockets({[&service, &presence](const socket_handle &from, const std::string &id,
						   const std::string &text) {
				     hear_socket(service, presence, from, id, text);
			     },
			     [&presence](std::uint64_t socket) { presence.closed(socket); }});
	change_listener listener;
	if (is_postgresql(o.store)) {
		const std::string tag = std::to_string(random_seed());
		service.store->announce_as(tag);
		listener.start(
			o.store,
			[&server, &presence, &io, tag](const std::string &channel,
						       const std::string &payload) {
				const std::optional<announcement> heard =
					read_announcement(payload);
				if (!heard || heard->tag == tag)
					return;
				const std::string &id = heard->id;
				if (channel == change_channel)
					return server.publish(id, change_message(id, heard->text));
				const auto note = read_presence_note(heard->text);
				if (note)
					net::post(io, [&presence, id, note] {
						presence.heard(id, note->first, note->second);
					});
			},
			[&server] { server.publish_each(reread_message); });
	}
	if (auto listening = server.listen(o.host, static_cast<unsigned short>(o.port));
	    !listening) {
		report(listening.error().reason);
		return 1;
	}
	// The hosts are known once the port is; no request is read before io
	// runs.
	server.set_hosts(reachable_as(o.host, o.hosts, server.port()));
	// The figures, on a listener of their own, which the public port
	// never shows.
	std::optional<http_server> watched;
	if (o.metrics_port >= 0) {
		server_config quiet;
		quiet.measured = false;
		quiet.refusal = transport_refusal;
		watched.emplace(io, quiet, route_metrics,
				[](const std::string &, const follow_answer &answer) {
					answer(std::nullopt);
				});
		if (auto listening = watched->listen(o.metrics_host,
						     static_cast<unsigned short>(o.metrics_port));
		    !listening) {
			report("metrics: " + listening.error().reason);
			return 1;
		}
		watched->set_hosts(reachable_as(o.metrics_host, {}, watched->port()));
	}
	net::signal_set stop_signals(io, SIGINT, SIGTERM);
	net::steady_timer settle(io);
	stop_signals.async_wait([&](const boost::system::error_code &ec, int) {
		if (ec)
			return;
		server.stop_accepting();
		if (watched)
			watched->stop_accepting();
		stop_when_settled(io, settle, service,
				  std::chrono::steady_clock::now() + stop_grace);
	});
	net::steady_timer tidier(io);
	constexpr long hours_a_day = 24;
	tidy_now_and_then(tidier, service, server,
			  std::chrono::hours(hours_a_day * o.keep_finished_days));
	const bool ipv6 = o.host.find(':') != std::string::npos;
	std::cout << "http://" << (ipv6 ? "[" + o.host + "]" : o.host) << ":" << server.port()
		  << "/" << std::endl;
	io.run();
	// The sockets left are closed after the presence they would tell.
	server.hear_sockets({});
	listener.stop();
	for (net::thread_pool *pool : {&workers, &deck_workers}) {
		pool->stop();
		pool->join();
	}
	return 0;
}

} // namespace

// The threads that run the handlers: they wait for the store and the judge,
// which take CPU of their own, so a few for each core. More only made each
// judge slower, on a machine whose cores were all busy.
unsigned worker_count()
{
	return std::max(2U, 2 * std::thread::hardware_concurrency());
}

void raise_descriptor_limit(const web_options &o)
{
	rlimit limit{};
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
		return;
	limit.rlim_cur = limit.rlim_max;
	(void)setrlimit(RLIMIT_NOFILE, &limit);
	constexpr rlim_t own_descriptors = 64; // the store, the judge's pipes, the listener
	const auto needed = static_cast<rlim_t>(o.max_connections) + own_descriptors;
	if (limit.rlim_cur < needed)
		report("the descriptor limit is " + std::to_string(limit.rlim_cur) +
		       ", below the " + std::to_string(needed) + " that --max-connections " +
		       std::to_string(o.max_connections) + " needs: connections past it wait");
}

// Serves; a failure of the system that Asio reports by throwing (no thread,
// no descriptor) ends it with one line, and its folder is still removed.
int serve_reporting(const web_options &o, game_service &service, const page_files &page)
{
	try {
		return serve(o, service, page);
	} catch (const std::exception &e) {
		report(e.what());
		return 1;
	}
}
