/*
 * Reads jogar-web's command line into web_options, and finds defaults for what it leaves out: the
 * page's folder, the deck folder and the SQLite store's path. Options are matched by exact name;
 * --check stands alone, and every other option takes the next argument as its value, numeric ones
 * checked against a range of their own. An unknown option, a missing value or a number out of
 * range makes parsing fail, with the options before it already set. The folder finders look beside
 * the program first, then in a share folder above it.
 */
#include "options.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <system_error>

#include "text.h"

namespace fs = std::filesystem;

const char web_usage[] =
	"usage: jogar-web [--host ADDRESS] [--port N] [--memoria PROGRAM] [--page FOLDER]\n"
	"                 [--max-games N] [--max-games-per-browser N] [--max-games-per-client N]\n"
	"                 [--max-deck-mib N] [--max-deck-mib-per-browser N]\n"
	"                 [--max-deck-mib-per-client N] [--judge-timeout MS]\n"
	"                 [--max-connections N] [--max-connections-per-client N]\n"
	"                 [--max-connections-per-network N]\n"
	"                 [--idle-timeout S] [--allow-host NAME]... [--proxy ADDRESS]\n"
	"                 [--store PATH | --store postgresql://...] [--keep-finished DAYS]\n"
	"                 [--metrics ADDRESS:PORT] [--decks FOLDER] [--clock-ahead S]\n"
	"       jogar-web [--store ...] --check\n"
	"       jogar-web --help | --version\n";

namespace {

// The text is read unsigned and compared with high before the cast to long, so a large value
// cannot wrap. value is written before the low check, so a refused option's field can still have
// changed. Example: 70000 for --port fails against 65535; 0 for --max-games is written, then
// refused.
bool parse_number(const std::string &text, long low, long high, long &value)
{
	const std::optional<unsigned long> read = number_in<unsigned long>(text);
	if (!read || *read > static_cast<unsigned long>(high))
		return false;
	value = static_cast<long>(*read);
	return value >= low;
}

// ADDRESS:PORT, the address numeric, an IPv6 one in brackets.
bool parse_listener(const std::string &text, std::string &host, long &port)
{
	// The last colon splits, so an IPv6 address keeps its own colons: [::1]:9100 gives host ::1
	// and port 9100, while :9100 and 9100 are refused.
	const std::size_t colon = text.rfind(':');
	if (colon == std::string::npos || colon == 0)
		return false;
	host = text.substr(0, colon);
	if (host.front() == '[' && host.back() == ']')
		host = host.substr(1, host.size() - 2);
	constexpr long highest_port = 65535;
	return !host.empty() && parse_number(text.substr(colon + 1), 0, highest_port, port);
}

} // namespace

bool parse_web_options(int argc, char **argv, web_options &o)
{
	// Each entry reaches the field it fills through a member pointer, so one loop parses every
	// numeric option.
	const struct number_option {
		const char *name;
		long web_options::*field;
		long low;
		long high;
	} numbers[] = {
		{"--port", &web_options::port, 0, 65535},
		{"--max-games", &web_options::max_games, 1, 1000000},
		{"--max-games-per-browser", &web_options::max_games_per_browser, 1, 1000000},
		{"--max-games-per-client", &web_options::max_games_per_client, 1, 1000000},
		{"--max-deck-mib-per-browser", &web_options::deck_mib_per_browser, 4, 1000000},
		{"--max-deck-mib-per-client", &web_options::deck_mib_per_client, 4, 1000000},
		{"--max-deck-mib", &web_options::deck_mib, 4, 1000000},
		{"--judge-timeout", &web_options::judge_timeout_ms, 1, 600000},
		{"--max-connections", &web_options::max_connections, 1, 1000000},
		{"--max-connections-per-client", &web_options::max_connections_per_client, 1,
		 1000000},
		{"--max-connections-per-network", &web_options::max_connections_per_network, 1,
		 1000000},
		{"--idle-timeout", &web_options::idle_timeout_s, 1, 3600},
		{"--keep-finished", &web_options::keep_finished_days, 1, 36500},
		{"--clock-ahead", &web_options::clock_ahead_s, 0, 36500L * 86400},
	};
	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		if (arg == "--check") {
			o.check = true;
			continue;
		}
		// Every option but --check needs a value; one given last, with none after it, fails the
		// whole command line.
		if (i + 1 >= argc)
			return false;
		const std::string value = argv[++i];
		const auto *const number =
			std::find_if(std::begin(numbers), std::end(numbers),
				     [&arg](const auto &n) { return arg == n.name; });
		if (number != std::end(numbers)) {
			if (!parse_number(value, number->low, number->high, o.*(number->field)))
				return false;
		} else if (arg == "--host") {
			o.host = value == "localhost" ? "127.0.0.1" : value;
		} else if (arg == "--memoria") {
			o.memoria = value;
		} else if (arg == "--page") {
			o.page = value;
		} else if (arg == "--decks") {
			o.decks = value;
		} else if (arg == "--allow-host") {
			o.hosts.push_back(value);
		} else if (arg == "--proxy") {
			o.proxy = value;
		} else if (arg == "--store") {
			o.store = value;
		} else if (arg == "--metrics") {
			if (!parse_listener(value, o.metrics_host, o.metrics_port))
				return false;
		} else {
			return false;
		}
	}
	return true;
}

fs::path find_page(const fs::path &beside)
{
	// The first folder holding index.html wins; when neither does, the folder beside the program
	// is still returned.
	for (const fs::path &dir : {beside / "page", beside / ".." / "share" / "memoria" / "web"}) {
		std::error_code ignored;
		if (fs::exists(dir / "index.html", ignored))
			return dir;
	}
	return beside / "page";
}

fs::path find_decks(const fs::path &beside)
{
	const fs::path built = beside / "decks";
	std::error_code ignored;
	// A decks folder beside the program wins if it exists at all, whatever it holds; otherwise the
	// share folder is returned unchecked.
	return fs::exists(built, ignored) ? built : beside / ".." / "share" / "memoria" / "decks";
}

result<std::string> default_store()
{
	const char *given = std::getenv("STATE_DIRECTORY");
	const std::string state = given == nullptr ? "" : given;
	const char *xdg = std::getenv("XDG_STATE_HOME");
	const char *home = std::getenv("HOME");
	fs::path dir;
	// STATE_DIRECTORY comes first, cut at its first colon, so /a:/b gives /a. XDG_STATE_HOME and
	// HOME count only when absolute: XDG_STATE_HOME=/x gives /x/memoria/games.sqlite3, HOME=/h
	// gives /h/.local/state/memoria/games.sqlite3.
	if (!state.empty())
		dir = state.substr(0, state.find(':')); // the first, when systemd gives several
	else if (xdg != nullptr && *xdg == '/')
		dir = fs::path(xdg) / "memoria";
	else if (home != nullptr && *home == '/')
		dir = fs::path(home) / ".local" / "state" / "memoria";
	if (dir.empty())
		return failure{
			"no --store, and neither STATE_DIRECTORY, XDG_STATE_HOME nor HOME says"
			" where to keep the games"};
	std::error_code error;
	// create_directories returns true only when it made a folder, so a folder that already exists
	// keeps its permissions and sets no error; a new one gets owner-only read, write and search.
	if (fs::create_directories(dir, error) && !error)
		fs::permissions(dir, fs::perms::owner_all, error);
	if (error)
		return failure{"cannot make " + dir.string() + ": " + error.message()};
	return (dir / "games.sqlite3").string();
}
