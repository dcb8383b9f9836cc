// Load on jogar-web: many games played at once through its HTTP API, each
// move judged by the real memoria, among many idle and hostile connections.
// The client is event-driven, one thread: a thread a connection could not
// hold ten thousand of them.
//
// usage: web_load JOGAR_WEB MEMORIA STORE [SERVERS [GAMES [SECONDS [IDLE [TRICKLERS]]]]]
// Starts SERVERS (1) servers on the store STORE (a SQLite file or a
// PostgreSQL URI) and measures, one after the other: the bare spawn rate of
// memoria (a loop that only starts it and waits); the saturated throughput
// (8 clients, a closed loop, spread over the servers); then IDLE (10000) kept-alive connections
// each making a request every 2 to 5 s, TRICKLERS (1000) connections that trickle request heads and
// reconnect whenever the server cuts them, and GAMES (500, or a share of the bare spawn rate:
// "15%") games each making a move a second for SECONDS (10) on the first server, the latency of
// each move taken from the time it was due. Every move names the version its player saw, and the
// move count in its answer must be one more than the player's own: a move lost or counted twice is
// counted as lost. Clients come from 127.0.0.x addresses spread so that no address passes the
// per-address caps. Prints one "name value" line a figure.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "asio_names.h"
#include "files.h"
#include "load_client.h"
#include "load_server.h"
#include "metrics.h"

using nlohmann::json;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// One game as a player sees it: the places found so far.
struct player : std::enable_shared_from_this<player> {
	player(load &l, std::shared_ptr<client> c) : load_(l), conn(std::move(c)) {}
	load &load_;
	std::shared_ptr<client> conn;
	std::string id;
	long version = 0;
	long moves = 0;
	std::vector<bool> found = std::vector<bool>(16, false);
	std::mt19937 random{std::random_device{}()};
	// Its browser's ID, sent with each new game as the page sends it.
	std::string browser = [this] {
		std::string id;
		for (int digit = 0; digit < 32; ++digit)
			id += "0123456789abcdef"[random() % 16];
		return id;
	}();
	net::steady_timer timer{load_.io};
	// Moves due while one is under way wait their turn: one connection
	// carries one request at a time.
	std::vector<std::function<void(bool)>> waiting;
	bool moving = false;

	void move_in_turn(std::function<void(bool)> done)
	{
		if (moving)
			return waiting.push_back(std::move(done));
		moving = true;
		move([self = shared_from_this(), done](bool ok) {
			self->moving = false;
			done(ok);
			if (!self->waiting.empty()) {
				auto next = std::move(self->waiting.front());
				self->waiting.erase(self->waiting.begin());
				self->move_in_turn(std::move(next));
			}
		});
	}

	void new_game(std::function<void(bool)> done)
	{
		conn->request(
			http::verb::post, "/api/games", "{}",
			[self = shared_from_this(), done](int status, const std::string &body) {
				const json reply = json::parse(body, nullptr, false);
				if (status != 201 || reply.is_discarded())
					return done(false);
				self->id = reply["game"];
				self->version = self->moves = 0;
				self->found.assign(16, false);
				done(true);
			},
			browser);
	}

	// A move of two places not yet found; checks that the reply echoes it
	// and that the verdict agrees with the faces shown.
	void move(std::function<void(bool)> done)
	{
		std::vector<int> open;
		for (int place = 0; place < 16; ++place) {
			if (!found[static_cast<std::size_t>(place)])
				open.push_back(place);
		}
		std::shuffle(open.begin(), open.end(), random);
		const int first = open[0];
		const int second = open[1];
		conn->request(
			http::verb::post, "/api/games/" + id + "/moves",
			json{{"first", first}, {"second", second}, {"version", version}}.dump(),
			[self = shared_from_this(), first, second, done](int status,
									 const std::string &body) {
				self->judged(status, body, first, second, done);
			});
	}

	void judged(int status, const std::string &body, int first, int second,
		    const std::function<void(bool)> &done)
	{
		figures &f = load_.f;
		const json reply = json::parse(body, nullptr, false);
		if (status != 200 || reply.is_discarded()) {
			if (f.failed_moves++ < 5)
				std::fprintf(stderr, "web_load: move failed: %d %s\n", status,
					     body.c_str());
			return done(false);
		}
		const bool echoed = reply.value("first", -1) == first &&
				    reply.value("second", -1) == second &&
				    reply["values"].is_array();
		if (!echoed ||
		    (reply["values"][0] == reply["values"][1]) != (reply["verdict"] == 1)) {
			++f.mismatched;
			return done(false);
		}
		++f.moves;
		if (reply.value("moves", -1L) != ++moves)
			++f.lost;
		version = reply.value("version", -1L);
		if (reply["verdict"] == 1)
			found[static_cast<std::size_t>(first)] =
				found[static_cast<std::size_t>(second)] = true;
		if (reply["finished"] == true)
			return new_game(done);
		done(true);
	}
};

std::string address(int block, int n)
{
	return "127.0." + std::to_string(block) + "." + std::to_string(2 + n % 250);
}

// As fast as the server answers: clients each playing one game after another.
double saturated_rate(load &l, int clients, double seconds)
{
	const auto start = clock_type::now();
	const long before = l.f.moves;
	std::function<void(std::shared_ptr<player>)> next = [&](const std::shared_ptr<player> &p) {
		if (seconds_since(start) < seconds)
			p->move([&, p](bool) { next(p); });
	};
	for (int c = 0; c < clients; ++c) {
		auto conn = std::make_shared<client>(l, address(1, c), static_cast<std::size_t>(c));
		auto p = std::make_shared<player>(l, conn);
		conn->connect([&, p](bool ok) {
			if (ok)
				p->new_game([&, p](bool made) {
					if (made)
						next(p);
				});
		});
	}
	l.io.restart();
	l.io.run();
	return static_cast<double>(l.f.moves - before) / seconds_since(start);
}

// A connection that makes a small request every 2 to 5 s, for ever.
void keep_idle(load &l, const std::shared_ptr<client> &c,
	       const std::shared_ptr<net::steady_timer> &t, std::mt19937 &random)
{
	if (!l.running)
		return;
	t->expires_after(std::chrono::milliseconds(2000 + random() % 3000));
	t->async_wait([&l, c, t, &random](beast::error_code ec) {
		if (ec || !l.running)
			return;
		c->request(http::verb::get, "/style.css", "",
			   [&l, c, t, &random](int status, const std::string &) {
				   ++l.f.idle_requests;
				   if (status != 200) {
					   ++l.f.idle_failed;
					   return;
				   }
				   keep_idle(l, c, t, random);
			   });
	});
}

// Trickles a request head a byte every 300 ms; when the server cuts it,
// connects again.
void trickle(load &l, int n)
{
	if (!l.running)
		return;
	auto c = std::make_shared<client>(l, address(3, n));
	c->connect([&l, c, n](bool ok) {
		if (!ok)
			return;
		auto t = std::make_shared<net::steady_timer>(l.io);
		auto step = std::make_shared<std::function<void()>>();
		*step = [&l, c, t, step, n] {
			static const char byte[] = "X";
			net::async_write(c->socket(), net::buffer(byte, 1),
					 [&l, c, t, step, n](beast::error_code ec, std::size_t) {
						 if (ec) {
							 ++l.f.trickler_cuts;
							 *step = nullptr;
							 return trickle(l, n);
						 }
						 t->expires_after(std::chrono::milliseconds(300));
						 t->async_wait([&l, step](beast::error_code e) {
							 if (!e && l.running && *step)
								 (*step)();
						 });
					 });
		};
		static const std::string head = "GET / HTTP/1.1\r\nX-Slow: ";
		net::async_write(c->socket(), net::buffer(head),
				 [step](beast::error_code, std::size_t) { (*step)(); });
	});
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: web_load JOGAR_WEB MEMORIA STORE [SERVERS [GAMES"
				     " [SECONDS [IDLE [TRICKLERS]]]]]\n");
		return 2;
	}
	rlimit limit{};
	getrlimit(RLIMIT_NOFILE, &limit);
	limit.rlim_cur = limit.rlim_max;
	setrlimit(RLIMIT_NOFILE, &limit);
	const std::string memoria = fs::absolute(argv[2]).string();
	const int servers = argc > 4 ? std::atoi(argv[4]) : 1;
	// GAMES may be a share of this machine's bare spawn rate ("15%"), so
	// that one load means the same on a slow machine as on a fast one.
	const std::string games_given = argc > 5 ? argv[5] : "500";
	const bool games_share = !games_given.empty() && games_given.back() == '%';
	const double seconds = argc > 6 ? std::atof(argv[6]) : 10;
	const int idle = argc > 7 ? std::atoi(argv[7]) : 10000;
	const int tricklers = argc > 8 ? std::atoi(argv[8]) : 1000;
	load l;
	std::vector<pid_t> pids;
	const int metrics_port = free_port();
	for (int n = 0; n < servers; ++n) {
		int port = 0;
		pids.push_back(
			start_server(argv[1], memoria, argv[3], port, n == 0 ? metrics_port : 0));
		if (pids.back() < 0) {
			std::fprintf(stderr, "web_load: cannot start %s\n", argv[1]);
			return 1;
		}
		l.ports.push_back(port);
	}
	const pid_t server = pids[0];
	const long fresh_rss = server_rss_kib(server);
	const double bare = bare_spawn_rate(memoria, 5);
	const double saturated = saturated_rate(l, 8, 5);
	const int games = games_share
				  ? static_cast<int>(bare * std::atof(games_given.c_str()) / 100)
				  : std::atoi(games_given.c_str());

	// The idle connections, all made and each heard once before the games.
	std::mt19937 random{20261209};
	std::vector<std::shared_ptr<client>> idlers;
	long connected = 0;
	for (int i = 0; i < idle; ++i) {
		// A thousand a network (a /24), within the server's cap on one
		// network's connections.
		constexpr int a_network = 1000;
		auto c = std::make_shared<client>(l, address(10 + i / a_network, i));
		idlers.push_back(c);
		c->connect([&l, c, &random, &connected](bool ok) {
			if (!ok) {
				++l.f.idle_failed;
				return;
			}
			c->request(
				http::verb::get, "/style.css", "",
				[&l, c, &random, &connected](int status, const std::string &) {
					++l.f.idle_requests;
					++connected;
					if (status != 200)
						++l.f.idle_failed;
					else
						keep_idle(l, c,
							  std::make_shared<net::steady_timer>(l.io),
							  random);
				});
		});
	}
	l.io.restart();
	// The phases below wait on the clock: the context must not stop for
	// want of work between them.
	auto busy = net::make_work_guard(l.io);
	const auto opened = clock_type::now();
	while (connected + l.f.idle_failed < idle && seconds_since(opened) < 60)
		l.io.run_for(std::chrono::milliseconds(100));
	const long idle_rss = server_rss_kib(server);
	const long idle_open = connected;

	for (int n = 0; n < tricklers; ++n)
		trickle(l, n);
	// The games: made first, then a move each second, spread over it.
	std::vector<std::shared_ptr<player>> players;
	long made = 0;
	const auto making = clock_type::now();
	for (int g = 0; g < games; ++g) {
		auto conn = std::make_shared<client>(l, address(2, g / 10));
		auto p = std::make_shared<player>(l, conn);
		players.push_back(p);
		conn->connect([p, &made, &l](bool ok) {
			if (!ok) {
				++l.f.failed_moves;
				return;
			}
			p->new_game([&made, &l](bool fine) {
				++made;
				if (!fine)
					++l.f.failed_moves;
			});
		});
	}
	while (made < games && l.f.failed_moves == 0 && seconds_since(opened) < 120)
		l.io.run_for(std::chrono::milliseconds(50));
	std::printf("games_made_s %.2f\n", seconds_since(making));
	const auto stages_before = scrape_stages(metrics_port);
	const auto start = clock_type::now() + std::chrono::milliseconds(200);
	long load_rss = 0;
	for (int g = 0; g < games; ++g) {
		for (int second = 0; second < static_cast<int>(seconds); ++second) {
			const auto due = start + std::chrono::microseconds(static_cast<long>(
							 1e6 * (second + g / double(games))));
			auto t = std::make_shared<net::steady_timer>(l.io, due);
			auto p = players[static_cast<std::size_t>(g)];
			t->async_wait([&l, t, p, due](beast::error_code) {
				p->move_in_turn([&l, due](bool) {
					l.f.latencies_ms.push_back(
						std::chrono::duration<double, std::milli>(
							clock_type::now() - due)
							.count());
				});
			});
		}
	}
	net::steady_timer measure(
		l.io, start + std::chrono::milliseconds(static_cast<long>(500 * seconds)));
	measure.async_wait([&](beast::error_code) { load_rss = server_rss_kib(server); });
	const auto finish =
		start + std::chrono::milliseconds(static_cast<long>(1000 * seconds) + 3000);
	while (clock_type::now() < finish &&
	       static_cast<long>(l.f.latencies_ms.size()) < games * static_cast<long>(seconds))
		l.io.run_for(std::chrono::milliseconds(50));
	l.running = false;
	const auto stages_after = scrape_stages(metrics_port);
	const long answered = static_cast<long>(l.f.latencies_ms.size());
	int status = 0;
	for (const pid_t pid : pids) {
		kill(pid, SIGTERM);
		waitpid(pid, &status, 0);
	}
	std::printf("bare_spawn_per_s %.0f\n", bare);
	std::printf("saturated_moves_per_s %.0f\n", saturated);
	std::printf("saturated_ratio %.2f\n", saturated / bare);
	std::printf("idle_connections %ld\n", idle_open);
	std::printf("idle_requests %ld\n", l.f.idle_requests);
	std::printf("idle_failed %ld\n", l.f.idle_failed);
	std::printf("tricklers %d\n", tricklers);
	std::printf("trickler_cuts %ld\n", l.f.trickler_cuts);
	std::printf("open_loop_games %d\n", games);
	std::printf("open_loop_seconds %.0f\n", seconds);
	std::printf("open_loop_moves %ld\n", answered);
	std::printf("p50_ms %.2f\n", percentile(l.f.latencies_ms, 0.50));
	std::printf("p99_ms %.2f\n", percentile(l.f.latencies_ms, 0.99));
	std::printf("max_ms %.2f\n", percentile(l.f.latencies_ms, 1.0));
	std::printf("failed %ld\n",
		    l.f.failed_moves + (games * static_cast<long>(seconds) - answered));
	std::printf("mismatched %ld\n", l.f.mismatched);
	std::printf("lost %ld\n", l.f.lost);
	std::printf("servers %d\n", servers);
	// The first server's stages over the open loop.
	print_stages(stages_before, stages_after);
	std::printf("rss_fresh_kib %ld\n", fresh_rss);
	std::printf("rss_idle_kib %ld\n", idle_rss);
	std::printf("rss_load_kib %ld\n", load_rss);
	std::printf("server_exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
	return 0;
}
