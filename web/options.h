// jogar-web's command line: its options, their defaults and limits, and
// the places it finds what it serves when they name none.
#ifndef MEMORIA_WEB_OPTIONS_H
#define MEMORIA_WEB_OPTIONS_H

#include <filesystem>
#include <string>
#include <vector>

#include "failure.h"
#include "games.h"
#include "http_server.h"

extern const char web_usage[];

inline constexpr long default_port = 8080;
inline constexpr long default_judge_timeout_ms = 2000;
inline constexpr long default_keep_finished_days = 30;

struct web_options {
	std::string host = "127.0.0.1";
	long port = default_port;
	std::filesystem::path memoria;
	std::filesystem::path page;
	std::filesystem::path decks;
	long max_games = default_max_games;
	long max_games_per_browser = default_max_games_per_browser;
	long max_games_per_client = default_max_games_per_client;
	long deck_mib_per_browser = default_deck_mib_per_browser;
	long deck_mib_per_client = default_deck_mib_per_client;
	long deck_mib = default_deck_mib;
	long judge_timeout_ms = default_judge_timeout_ms;
	long max_connections = static_cast<long>(default_max_connections);
	long max_connections_per_client = static_cast<long>(default_max_connections_per_client);
	long max_connections_per_network = static_cast<long>(default_max_connections_per_network);
	long idle_timeout_s = static_cast<long>(default_idle_timeout.count());
	long keep_finished_days = default_keep_finished_days;
	// For tests of keeping: the server's clock this far ahead.
	long clock_ahead_s = 0;
	std::vector<std::string> hosts;
	std::string proxy;
	std::string store;
	// Where /metrics is served, on a listener of its own; none by default.
	std::string metrics_host;
	long metrics_port = -1;
	bool check = false;
};

// Reads the command line into o; false when it is wrong.
bool parse_web_options(int argc, char **argv, web_options &o);

// The page's folder and the decks' folder: beside the program in a build,
// under share/ once installed.
std::filesystem::path find_page(const std::filesystem::path &beside);
std::filesystem::path find_decks(const std::filesystem::path &beside);

// Where the games are kept when --store names no place: the folder that
// systemd gives the service, else the user's state folder. The folder is
// made on first start, readable by its owner alone: the deals are secrets.
result<std::string> default_store();

#endif
