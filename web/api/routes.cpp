#include "routes.h"

#include <regex>

#include "deck.h"
#include "decks.h"
#include "files.h"
#include "metrics.h"
#include "status.h"
#include "usage.h"

const char *const not_found_text = "not found";
const char *const not_allowed_text = "that method is not allowed here";

namespace {

// The server's own routes, beside the engine's actions.
const char *const bests_route = "bests";
const char *const events_route = "events";
const char *const health_route = "health";
const char *const decks_route = "decks";
const char *const deck_route = "deck";
const char *const sent_deck_route = "sent-deck";
const char *const send_deck_route = "send-deck";

http_reply json_error(int status, const std::string &message)
{
	return {status, error_body(message)};
}

// Runs a handler on a pool (the moves', or the decks' of its own), counted as
// under way until it has answered. A failure that the handler reports by
// throwing (memory) is a 500, never the end of the server.
void on_pool(game_service &service, std::function<http_reply()> handler, const reply_sink &done,
	     const work_runner &pool)
{
	++service.busy;
	++service.queued;
	service.measure();
	const auto arrived = std::chrono::steady_clock::now();
	pool([&service, handler = std::move(handler), done, arrived] {
		--service.queued;
		service.measure();
		metrics().observe(move_stages, {{"stage", "worker_wait"}}, seconds_since(arrived));
		// The store is waited on for the request from its arrival, not from
		// when a thread took it: a queue behind a frozen store gets its
		// 503 in time too.
		const database_deadline deadline(arrived + database_wait);
		http_reply reply;
		try {
			reply = handler();
		} catch (const std::exception &e) {
			report(e.what());
			reply = json_error(status_failed, "the server failed; try again");
		}
		done(reply);
		--service.busy;
		service.measure();
	});
}

// The routes' patterns, compiled once, in the table's order.
const std::vector<std::regex> &compiled_routes()
{
	static const std::vector<std::regex> compiled = [] {
		std::vector<std::regex> all;
		for (const route &r : api_routes())
			all.emplace_back(r.pattern);
		return all;
	}();
	return compiled;
}

} // namespace

const std::vector<page_file> &page_file_list()
{
	static const std::vector<page_file> files = {
		{"/", "index.html", "text/html; charset=utf-8", false},
		{"/style.css", "style.css", "text/css; charset=utf-8", false},
		{"/table.js", "table.js", "text/javascript; charset=utf-8", false},
		{"/words.js", "words.js", "text/javascript; charset=utf-8", false},
		{"/decks.js", "decks.js", "text/javascript; charset=utf-8", false},
		{"/game.js", "game.js", "text/javascript; charset=utf-8", false},
		{"/favicon.svg", "favicon.svg", "image/svg+xml", false},
		{"/icon-192.png", "icon-192.png", "image/png", false},
		{"/icon-512.png", "icon-512.png", "image/png", false},
		{"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json",
		 false},
		{"/sw.js", "sw.js", "text/javascript; charset=utf-8", false},
		{"/judge.mjs", "judge.mjs", "text/javascript; charset=utf-8", false},
		{"/offline.mjs", "offline.mjs", "text/javascript; charset=utf-8", false},
		{"/memoria.wasm", "memoria.wasm", "application/wasm", true},
		{"/game.wasm", "game.wasm", "application/wasm", true}};
	return files;
}

result<page_files> read_page(const std::filesystem::path &dir)
{
	// The judge and the engine for the page, where they were built: a
	// page without them plays on the server alone.
	std::error_code ignored;
	const bool offline = std::filesystem::exists(dir / "memoria.wasm", ignored) &&
			     std::filesystem::exists(dir / "game.wasm", ignored);
	page_files page;
	for (const page_file &f : page_file_list()) {
		if (f.built && !offline)
			continue;
		http_reply &file = page.by_path[f.path];
		file.type = f.type;
		failure why;
		if (!read_file(dir / f.file, file.body, why))
			return why;
	}
	return page;
}

const std::vector<route> &api_routes()
{
	static const std::vector<route> table = {
		{"GET", "/api/bests", bests_route},
		{"GET", "/api/health", health_route},
		{"GET", "/api/decks", decks_route},
		{"GET", "/decks/([a-z0-9-]{1,40})\\.json", deck_route},
		{"GET", "/decks/(sha256-[0-9a-f]{64})\\.json", sent_deck_route},
		{"POST", "/api/decks", send_deck_route},
		{"POST", "/api/games", action_name(action::create)},
		{"GET", "/api/games/([0-9a-f]{32})", action_name(action::show)},
		{"POST", "/api/games/([0-9a-f]{32})/flip", action_name(action::flip)},
		{"POST", "/api/games/([0-9a-f]{32})/moves", action_name(action::move)},
		{"POST", "/api/games/([0-9a-f]{32})/computer", action_name(action::computer)},
		{"POST", "/api/games/([0-9a-f]{32})/pause", action_name(action::pause)},
		{"POST", "/api/games/([0-9a-f]{32})/resume", action_name(action::resume)},
		{"POST", "/api/games/([0-9a-f]{32})/seats", action_name(action::seat)},
		{"GET", "/api/games/([0-9a-f]{32})/events", events_route},
	};
	return table;
}

namespace {

// The routes' patterns as the metrics name them, in the table's order: a
// game's ID as {id}, a deck's name as {name}.
const std::vector<std::string> &route_labels()
{
	static const std::vector<std::string> labels = [] {
		std::vector<std::string> all;
		const std::regex id(R"(\(\[0-9a-f\]\{32\}\))");
		const std::regex name(R"(\(\[a-z0-9-\]\{1,40\}\)\\)");
		const std::regex sent(R"(\(sha256-\[0-9a-f\]\{64\}\)\\)");
		for (const route &r : api_routes()) {
			std::string label = std::regex_replace(std::string(r.pattern), id, "{id}");
			label = std::regex_replace(label, name, "{name}");
			all.push_back(std::regex_replace(label, sent, "sha256-{digest}"));
		}
		return all;
	}();
	return labels;
}

// Each answer counted by what it answered, and its status.
reply_sink counted(const reply_sink &done, const std::string &label)
{
	return [done, label](http_reply reply) {
		metrics().add(http_requests,
			      {{"route", label}, {"status", std::to_string(reply.status)}});
		done(std::move(reply));
	};
}

// Hands a request of the API to what does it.
void run_route(game_service &service, const std::string &name, const std::string &id,
	       http_request call, const reply_sink &done)
{
	// The server upgrades a WebSocket before it routes: here is a plain GET.
	if (name == events_route)
		return done(json_error(status_upgrade_required, "this path takes a WebSocket"));
	if (name == bests_route)
		return on_pool(
			service, [&service, call] { return show_bests(service, call); }, done,
			service.run);
	if (name == health_route)
		return on_pool(
			service, [&service] { return check_health(service); }, done, service.run);
	// The decks are read at start and kept: answered at once.
	if (name == decks_route)
		return done(list_decks(service.decks));
	if (name == deck_route)
		return done(serve_deck(service.decks, id, call.header("if-none-match")));
	if (name == sent_deck_route)
		return on_pool(
			service,
			[&service, id, call] {
				return serve_sent_deck(service, id, call.header("if-none-match"));
			},
			done, service.run);
	// A deck is read on threads of its own: however large or slow, it
	// holds no move and no health check.
	if (name == send_deck_route)
		return on_pool(
			service,
			[&service, call = std::move(call)]() mutable {
				return send_deck(service, std::move(call));
			},
			done, service.run_decks);
	const action what = *action_named(name);
	return on_pool(
		service, [&service, what, id, call] { return play(service, what, id, call); }, done,
		service.run);
}

} // namespace

void route_request(game_service &service, const page_files &page, http_request call,
		   const reply_sink &done)
{
	const auto file = page.by_path.find(call.path);
	if (file != page.by_path.end()) {
		const reply_sink answer = counted(done, call.path);
		if (call.method == "GET")
			return answer(file->second);
		http_reply refused = json_error(status_not_allowed, not_allowed_text);
		refused.allow = "GET";
		return answer(refused);
	}
	std::string allow;
	std::string label = "none";
	for (std::size_t i = 0; i < api_routes().size(); ++i) {
		const route &r = api_routes()[i];
		std::smatch parts;
		if (!std::regex_match(call.path, parts, compiled_routes()[i]))
			continue;
		label = route_labels()[i];
		if (call.method != r.method) {
			allow += (allow.empty() ? "" : ", ") + std::string(r.method);
			continue;
		}
		const std::string id = parts.size() > 1 ? parts.str(1) : "";
		return run_route(service, r.name, id, std::move(call), counted(done, label));
	}
	const reply_sink answer = counted(done, label);
	if (allow.empty())
		return answer(json_error(status_not_found, not_found_text));
	http_reply refused = json_error(status_not_allowed, not_allowed_text);
	refused.allow = allow;
	answer(refused);
}

body_allowance route_allowance(const std::string &method, const std::string &path)
{
	if (method == "POST" && path == "/api/decks")
		return {max_deck_bytes};
	return {};
}

void route_metrics(const http_request &call, const reply_sink &done)
{
	if (call.path != "/metrics")
		return done(json_error(status_not_found, not_found_text));
	if (call.method != "GET") {
		http_reply refused = json_error(status_not_allowed, not_allowed_text);
		refused.allow = "GET";
		return done(refused);
	}
	http_reply figures{status_ok, metrics().exposition()};
	figures.type = "text/plain; version=0.0.4; charset=utf-8";
	done(figures);
}

void follow_game(game_service &service, const std::string &path, const follow_answer &answer)
{
	std::optional<std::string> id;
	for (std::size_t i = 0; i < api_routes().size() && !id; ++i) {
		std::smatch parts;
		if (api_routes()[i].name == std::string(events_route) &&
		    std::regex_match(path, parts, compiled_routes()[i]))
			id = parts.str(1);
	}
	if (!id)
		return answer(std::nullopt);
	service.run([&service, id = *id, answer] {
		const auto loaded = service.store->load(id);
		// A store that cannot say lets the socket follow: its device reads
		// the game itself, and hears a 404 there if there is none.
		answer(!loaded || *loaded ? std::optional<std::string>(id) : std::nullopt);
	});
}
