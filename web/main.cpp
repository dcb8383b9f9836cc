// jogar-web: the pair-matching game in a browser. It serves the page and a
// JSON API, deals each game's cards in an order only it knows, keeps every
// game in its store (a SQLite file, or PostgreSQL shared by several servers),
// and has every move judged by memoria through the connector file of a folder
// made for that move, as any front end would. When it is ready it prints its
// address on stdout; SIGINT or SIGTERM ends it. jogar-web(6) is its manual.
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "claim.h"
#include "decks.h"
#include "exchange.h"
#include "files.h"
#include "games.h"
#include "judge_helpers.h"
#include "judging_root.h"
#include "options.h"
#include "routes.h"
#include "serve.h"
#include "sizes.h"
#include "store.h"
#include "usage.h"

namespace fs = std::filesystem;

namespace {

// Opens the store and, for --check, says what it holds. A server claims a
// SQLite store for itself first; --check only reads.
result<success> open_store(const web_options &o, game_store &store)
{
	std::string where = o.store;
	if (where.empty()) {
		result<std::string> found = default_store();
		if (!found)
			return found.error();
		where = std::move(*found);
	}
	if (!o.check && !is_postgresql(where)) {
		// Held until the process exits, whichever way it does.
		const result<int> claimed = claim_sqlite_store(where);
		if (!claimed)
			return claimed.error();
	}
	if (auto opened = store.open(where); !opened)
		return opened;
	if (!o.check)
		return success{};
	const result<store_summary> summary = store.summary();
	if (!summary)
		return summary.error();
	std::cout << "store: " << (is_postgresql(where) ? "PostgreSQL" : where) << "\n"
		  << "schema version: " << summary->schema << "\n"
		  << "games: " << summary->unfinished + summary->finished << " ("
		  << summary->unfinished << " unfinished, " << summary->finished << " finished)\n"
		  << "changes: " << summary->changes << "\n";
	return success{};
}

// Judges one move with the judge the server will use, before it takes any
// player: a judge that cannot judge is found at start, not at a first move.
result<success> probe_judge(const judge_setup &judge, const fs::path &dir)
{
	std::error_code error;
	fs::create_directory(dir, error);
	if (error)
		return failure{"cannot make " + dir.string() + ": " + error.message()};
	const result<judgement> judged = ask_memoria(judge, dir, 0, 1);
	fs::remove_all(dir, error);
	if (!judged)
		return judged.error();
	if (judged->verdict != 1)
		return failure{"it judged the pair 0 1 not a pair"};
	return success{};
}

// The server's life from the command line to its exit status.
int run_web(int argc, char **argv)
{
	web_options o;
	const bool parsed = parse_web_options(argc, argv, o);
	if (const int status = command_line_status("jogar-web", web_usage, argc, argv, parsed);
	    status >= 0)
		return status;
	(void)signal(SIGPIPE, SIG_IGN); // a player gone mid-answer is no reason to die
	constexpr std::int64_t ms_a_second = 1000;
	set_clock_ahead(o.clock_ahead_s * ms_a_second);
	game_store store;
	if (const auto opened = open_store(o, store); !opened) {
		report(opened.error().reason);
		return 1;
	}
	if (o.check)
		return 0;
	raise_descriptor_limit(o);
	const fs::path beside = own_folder(argv[0]);
	game_service service;
	service.store = &store;
	service.judge.program =
		o.memoria.empty() ? installed_memoria(beside) : fs::absolute(o.memoria);
	service.judge.deadline = std::chrono::milliseconds(o.judge_timeout_ms);
	// Made while this process has one thread and no connection, a helper
	// a worker.
	judge_helpers helpers;
	helpers.start(service.judge, worker_count());
	service.helpers = &helpers;
	service.max_games = o.max_games;
	service.max_games_per_browser = o.max_games_per_browser;
	service.max_games_per_client = o.max_games_per_client;
	const auto mebibyte = static_cast<long>(mib);
	service.sent_decks = {o.deck_mib_per_client * mebibyte, o.deck_mib_per_browser * mebibyte,
			      o.deck_mib * mebibyte};
	const result<std::string> secret = store.server_secret();
	if (!secret) {
		report(secret.error().reason);
		return 1;
	}
	service.secret = *secret;
	const result<page_files> page = read_page(o.page.empty() ? find_page(beside) : o.page);
	if (!page) {
		report(page.error().reason);
		return 1;
	}
	service.decks = shelve_decks(o.decks.empty() ? find_decks(beside) : o.decks);
	remove_abandoned_roots();
	result<judging_root> root = make_judging_root();
	if (!root) {
		report(root.error().reason);
		return 1;
	}
	service.scratch = root->path;
	int status = 1;
	if (auto probed = probe_judge(service.judge, root->path / "probe"); !probed)
		report(service.judge.program.string() +
		       " cannot judge a move: " + probed.error().reason);
	else
		status = serve_reporting(o, service, *page);
	remove_judging_root(*root);
	return status;
}

} // namespace

int main(int argc, char **argv)
{
	try {
		return run_web(argc, argv);
	} catch (const std::exception &e) {
		report(e.what());
		return 1;
	}
}
