// Which request goes where: the page's files, served from memory, and the
// game API, one route a line. A path that no route takes is a 404; a
// method that its routes do not take, a 405 that names the ones they do.
#ifndef MEMORIA_WEB_API_ROUTES_H
#define MEMORIA_WEB_API_ROUTES_H

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "games.h"
#include "http_server.h"
#include "static_file.h"

// The page's files by path, read once at start-up: no request names a file.
struct page_files {
	std::map<std::string, static_file> by_path;
};

// A file of the page: its path, its name in the page's folder, its type,
// whether only the WebAssembly build makes it, and whether it is a
// document or a worker (which carry the content policy).
struct page_file {
	const char *path;
	const char *file;
	const char *type;
	bool built;
	bool document;
};
const std::vector<page_file> &page_file_list();

result<page_files> read_page(const std::filesystem::path &dir);

// Does what a route does: `part` is what its path's one named part matched
// (a game's ID, a deck's name), empty when it has none.
using route_handler = void (*)(game_service &service, const std::string &part, http_request &&call,
			       const reply_sink &done);

// A route of the API, one a line: the method; the path as written, literal
// but for the one part it names, {id}, {name} or sha256-{digest}, which is
// also how the metrics label it; the name that the page knows it by (an
// action of the engine, or one of the server's own); what does it; and a
// body larger than the server's, when it takes one.
struct route {
	const char *method;
	const char *path;
	const char *name;
	route_handler handler;
	std::size_t body_cap = 0;
};
const std::vector<route> &api_routes();

// The route's path as a regular expression, whole, its one group the part
// it names.
std::string route_pattern(const route &r);

// The refusals of a path that no route takes, and of a method it does not.
// Every refusal of the API, the transport's too, is a JSON error (errors.h).
extern const char *const not_found_text;
extern const char *const not_allowed_text;

// Answers the page's files at once; hands the API's requests to the
// service's pool, answering through done from there.
void route_request(game_service &service, const page_files &page, http_request call,
		   const reply_sink &done);

// The larger body that a route gives its requests: a deck file, up to its
// cap, for POST /api/decks; none for the others.
body_allowance route_allowance(const std::string &method, const std::string &path);

// The metrics listener's one route: GET /metrics, the server's figures in
// Prometheus's text format.
void route_metrics(const http_request &call, const reply_sink &done);

// The game that a WebSocket to this path follows, once the store has it:
// nothing when the path is no game's socket, or names no game.
void follow_game(game_service &service, const std::string &path, const follow_answer &answer);

#endif
