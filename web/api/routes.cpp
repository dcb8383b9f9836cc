#include "routes.h"

#include <regex>

#include "deck.h"
#include "errors.h"
#include "digest.h"
#include "decks.h"
#include "files.h"
#include "metrics.h"
#include "sent_decks.h"
#include "status.h"
#include "text.h"
#include "usage.h"

const char *const not_found_text = "not found";
const char *const not_allowed_text = "that method is not allowed here";

namespace {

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
			reply = refused(refusal_code::server_failed,
					"the server failed; try again");
		}
		done(reply);
		--service.busy;
		service.measure();
	});
}

// A 405, with the methods the path takes.
http_reply not_allowed(const std::string &allow)
{
	http_reply reply = refused(refusal_code::method_not_allowed, not_allowed_text);
	reply.allow = allow;
	return reply;
}

} // namespace

const std::vector<page_file> &page_file_list()
{
	constexpr const char *script = "text/javascript; charset=utf-8";
	constexpr const char *wasm = "application/wasm";
	static const std::vector<page_file> files = {
		{"/", "index.html", "text/html; charset=utf-8", false, true},
		{"/style.css", "style.css", "text/css; charset=utf-8", false, false},
		{"/table.js", "table.js", script, false, false},
		{"/main.mjs", "main.mjs", script, false, false},
		{"/table.mjs", "table.mjs", script, false, false},
		{"/dom.mjs", "dom.mjs", script, false, false},
		{"/ids.mjs", "ids.mjs", script, false, false},
		{"/store.mjs", "store.mjs", script, false, false},
		{"/words.mjs", "words.mjs", script, false, false},
		{"/net.mjs", "net.mjs", script, false, false},
		{"/refusals.mjs", "refusals.mjs", script, false, false},
		{"/voice.mjs", "voice.mjs", script, false, false},
		{"/decks.mjs", "decks.mjs", script, false, false},
		{"/maker.mjs", "maker.mjs", script, false, false},
		{"/state.mjs", "state.mjs", script, false, false},
		{"/message.mjs", "message.mjs", script, false, false},
		{"/board.mjs", "board.mjs", script, false, false},
		{"/status.mjs", "status.mjs", script, false, false},
		{"/play.mjs", "play.mjs", script, false, false},
		{"/devices.mjs", "devices.mjs", script, false, false},
		{"/dialogs.mjs", "dialogs.mjs", script, false, false},
		{"/settings.mjs", "settings.mjs", script, false, false},
		{"/favicon.svg", "favicon.svg", "image/svg+xml", false, false},
		{"/icon-192.png", "icon-192.png", "image/png", false, false},
		{"/icon-512.png", "icon-512.png", "image/png", false, false},
		{"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json",
		 false, false},
		{"/sw.js", "sw.js", script, false, true},
		{"/judge.mjs", "judge.mjs", script, false, false},
		{"/offline.mjs", "offline.mjs", script, false, false},
		{"/memoria.wasm", "memoria.wasm", wasm, true, false},
		{"/game.wasm", "game.wasm", wasm, true, false}};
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
		result<std::string> bytes = read_file(dir / f.file);
		if (!bytes)
			return bytes.error();
		// Its version for the browser's cache: the digest of its bytes.
		const std::string version = "sha256-" + secret_digest(*bytes);
		page.by_path.emplace(
			f.path, make_static_file(std::move(*bytes), f.type, version, f.document));
	}
	return page;
}

namespace {

// The parts a route's path may name, and what each matches.
struct path_part {
	const char *written;
	const char *pattern;
};
constexpr path_part path_parts[] = {
	{"{id}", "([0-9a-f]{32})"},
	{"{name}", "([a-z0-9-]{1,40})"},
	{"sha256-{digest}", "(sha256-[0-9a-f]{64})"},
};

// The handlers, each in the pool it runs on: the moves' for whatever reads
// the store or judges, the decks' own for a sent deck, however large or
// slow, so that it holds no move and no health check; at once for what the
// server keeps in memory.
void upgrade_only(game_service & /*service*/, const std::string & /*part*/,
		  http_request && /*call*/, const reply_sink &done)
{
	// The server upgrades a WebSocket before it routes: here is a plain GET.
	done(refused(refusal_code::websocket_only, "this path takes a WebSocket"));
}

void bests(game_service &service, const std::string & /*part*/, http_request &&call,
	   const reply_sink &done)
{
	on_pool(
		service, [&service, call = std::move(call)] { return show_bests(service, call); },
		done, service.run);
}

void health(game_service &service, const std::string & /*part*/, http_request && /*call*/,
	    const reply_sink &done)
{
	on_pool(
		service, [&service] { return check_health(service); }, done, service.run);
}

// Each handler takes the service as the table's type has it.
// cppcheck-suppress constParameter
void deck_list(game_service &service, const std::string & /*part*/, http_request && /*call*/,
	       const reply_sink &done)
{
	done(list_decks(service.decks));
}

// cppcheck-suppress constParameter
void installed_deck(game_service &service, const std::string &name, http_request &&call,
		    const reply_sink &done)
{
	done(serve_deck(service.decks, name, call));
}

void sent_deck_file(game_service &service, const std::string &name, http_request &&call,
		    const reply_sink &done)
{
	on_pool(
		service,
		[&service, name, call = std::move(call)] {
			return serve_sent_deck(service, name, call.header("if-none-match"));
		},
		done, service.run);
}

void deck_sent(game_service &service, const std::string & /*part*/, http_request &&call,
	       const reply_sink &done)
{
	on_pool(
		service,
		[&service, call = std::move(call)]() mutable {
			return send_deck(service, std::move(call));
		},
		done, service.run_decks);
}

template <action what>
void act(game_service &service, const std::string &id, http_request &&call, const reply_sink &done)
{
	on_pool(
		service,
		[&service, id, call = std::move(call)] { return play(service, what, id, call); },
		done, service.run);
}

} // namespace

const std::vector<route> &api_routes()
{
	static const std::vector<route> table = {
		{"GET", "/api/bests", "bests", bests},
		{"GET", "/api/health", "health", health},
		{"GET", "/api/decks", "decks", deck_list},
		{"GET", "/decks/{name}.json", "deck", installed_deck},
		{"GET", "/decks/sha256-{digest}.json", "sent-deck", sent_deck_file},
		{"POST", "/api/decks", "send-deck", deck_sent, max_deck_bytes},
		{"POST", "/api/games", action_name(action::create), act<action::create>},
		{"GET", "/api/games/{id}", action_name(action::show), act<action::show>},
		{"POST", "/api/games/{id}/flip", action_name(action::flip), act<action::flip>},
		{"POST", "/api/games/{id}/moves", action_name(action::move), act<action::move>},
		{"POST", "/api/games/{id}/computer", action_name(action::computer),
		 act<action::computer>},
		{"POST", "/api/games/{id}/pause", action_name(action::pause), act<action::pause>},
		{"POST", "/api/games/{id}/resume", action_name(action::resume),
		 act<action::resume>},
		{"POST", "/api/games/{id}/seats", action_name(action::seat), act<action::seat>},
		{"POST", "/api/games/{id}/rematch", action_name(action::rematch),
		 act<action::rematch>},
		{"GET", "/api/games/{id}/events", "events", upgrade_only},
	};
	return table;
}

std::string route_pattern(const route &r)
{
	std::string pattern;
	for (const char *at = r.path; *at != '\0';) {
		const path_part *named = nullptr;
		for (const path_part &part : path_parts)
			if (std::string_view(at).rfind(part.written, 0) == 0)
				named = &part;
		if (named) {
			pattern += named->pattern;
			at += std::string_view(named->written).size();
			continue;
		}
		// The one character of a path that a regular expression reads
		// as its own.
		if (*at == '.')
			pattern += '\\';
		pattern += *at++;
	}
	return pattern;
}

namespace {

// The routes' patterns, compiled once, in the table's order.
const std::vector<std::regex> &compiled_routes()
{
	static const std::vector<std::regex> compiled = [] {
		std::vector<std::regex> all;
		for (const route &r : api_routes())
			all.emplace_back(route_pattern(r));
		return all;
	}();
	return compiled;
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

} // namespace

void route_request(game_service &service, const page_files &page, http_request call,
		   const reply_sink &done)
{
	// Whatever the route, a body is JSON.
	const std::string type = lowercase(call.header("content-type"));
	if (!call.body.empty() && type.substr(0, type.find(';')) != "application/json")
		return counted(done, "none")(
			refused(refusal_code::json_only, "a body must be application/json"));
	const auto file = page.by_path.find(call.path);
	if (file != page.by_path.end()) {
		const reply_sink answer = counted(done, call.path);
		if (call.method == "GET")
			return answer(serve_file(file->second, call));
		return answer(not_allowed("GET"));
	}
	std::string allow;
	std::string label = "none";
	for (std::size_t i = 0; i < api_routes().size(); ++i) {
		const route &r = api_routes()[i];
		std::smatch parts;
		if (!std::regex_match(call.path, parts, compiled_routes()[i]))
			continue;
		label = r.path;
		if (call.method != r.method) {
			allow += (allow.empty() ? "" : ", ") + std::string(r.method);
			continue;
		}
		const std::string part = parts.size() > 1 ? parts.str(1) : "";
		return r.handler(service, part, std::move(call), counted(done, label));
	}
	const reply_sink answer = counted(done, label);
	if (allow.empty())
		return answer(refused(refusal_code::no_such_path, not_found_text));
	answer(not_allowed(allow));
}

body_allowance route_allowance(const std::string &method, const std::string &path)
{
	for (std::size_t i = 0; i < api_routes().size(); ++i) {
		const route &r = api_routes()[i];
		if (r.body_cap > 0 && method == r.method &&
		    std::regex_match(path, compiled_routes()[i]))
			return {r.body_cap};
	}
	return {};
}

void route_metrics(const http_request &call, const reply_sink &done)
{
	if (call.path != "/metrics")
		return done(refused(refusal_code::no_such_path, not_found_text));
	if (call.method != "GET") {
		return done(not_allowed("GET"));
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
		if (api_routes()[i].handler == upgrade_only &&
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
