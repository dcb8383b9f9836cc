/*
 * Reads jogar's arguments as option-and-value pairs into a jogar_options, one pair at a time
 * through parse_option, and then checks the rules that join options, such as seats against names.
 * players_of turns the checked options into the game's player list.
 */
#include "jogar_options.h"

#include <optional>

#include "text.h"

const char jogar_usage[] = "usage: jogar [--dir FOLDER] [--memoria PROGRAM] [--seed N]\n"
			   "             [--players N] [--names NAME,...] [--computer LEVEL]\n"
			   "             [--deck FILE]\n"
			   "       jogar --help | --version\n";

namespace {

// A whole decimal number, as --seed takes it.
bool parse_seed(const std::string &text, std::uint64_t &seed)
{
	// Every number of 19 digits fits in 64 bits.
	constexpr std::size_t most_digits = 19;
	const std::optional<std::uint64_t> read = number_in<std::uint64_t>(text);
	seed = read.value_or(0);
	// The digit cap refuses any 20-digit text even where its value would fit; on refusal the seed
	// is left at 0.
	return read.has_value() && text.size() <= most_digits;
}

// Names separated by commas, none empty.
bool parse_names(const std::string &text, std::vector<std::string> &names)
{
	names.clear();
	std::size_t at = 0;
	for (;;) {
		const std::size_t comma = text.find(',', at);
		// With no comma left, substr takes the rest: "Ana,Bia" gives "Ana" then "Bia". An empty
		// text or ",," gives an empty name for is_player_name to judge.
		names.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
		if (!is_player_name(names.back()))
			return false;
		if (comma == std::string::npos)
			return true;
		at = comma + 1;
	}
}

// Reads one option and its value into o, or says what is wrong with them.
result<success> parse_option(const std::string &arg, const std::string &value, jogar_options &o)
{
	const auto fits = [](bool ok, const std::string &rule) -> result<success> {
		if (!ok)
			return failure{rule, failure_kind::refused};
		return success{};
	};
	if (arg == "--dir" || arg == "--memoria" || arg == "--deck") {
		(arg == "--dir" ? o.dir : arg == "--deck" ? o.deck_file : o.memoria) = value;
		return success{};
	}
	if (arg == "--seed") {
		o.seeded = parse_seed(value, o.seed);
		return fits(o.seeded, "--seed takes a whole number of up to 19 digits");
	}
	if (arg == "--players") {
		o.people = number_in<int>(value).value_or(0);
		// An out-of-range count is reset to 0, so people never keeps a value outside 1 to
		// max_players.
		if (o.people < 1 || o.people > max_players)
			o.people = 0;
		return fits(o.people > 0, "--players takes 1 to " + std::to_string(max_players));
	}
	if (arg == "--names")
		return fits(parse_names(value, o.names),
			    "--names takes names of 1 to " + std::to_string(max_name_bytes) +
				    " bytes of text, separated by commas");
	if (arg == "--computer") {
		o.computer = level_named(value).value_or(computer_level::none);
		return fits(o.computer != computer_level::none,
			    "--computer takes easy, medium or hard");
	}
	return fits(false, "unknown option " + arg);
}

} // namespace

result<jogar_options> parse_jogar_options(int argc, char **argv)
{
	jogar_options o;
	// Arguments go in pairs, so i steps by two; a lone final option lacks its value. A repeated
	// option overwrites the earlier one.
	for (int i = 1; i < argc; i += 2) {
		if (i + 1 >= argc)
			return failure{std::string(argv[i]) + " needs a value",
				       failure_kind::refused};
		if (const result<success> read = parse_option(argv[i], argv[i + 1], o); !read)
			return read.error();
	}
	// These checks run after the loop, so --names may come before --players. The computer takes a
	// seat beyond the people: people at max_players plus a computer is refused.
	const int seats = o.people + (o.computer != computer_level::none ? 1 : 0);
	if (seats > max_players)
		return failure{"at most " + std::to_string(max_players) +
				       " players, the computer counted",
			       failure_kind::refused};
	if (o.names.size() > static_cast<std::size_t>(o.people))
		return failure{"more names than --players", failure_kind::refused};
	return o;
}

// The players: the people named or numbered, then the computer.
std::vector<player> players_of(const jogar_options &o)
{
	std::vector<player> players;
	for (int i = 0; i < o.people; ++i) {
		const std::size_t n = static_cast<std::size_t>(i);
		// Names fill the first seats and the rest are numbered from 1; with one name and three
		// people, the last two are "player 2" and "player 3".
		players.push_back(
			{n < o.names.size() ? o.names[n] : "player " + std::to_string(i + 1),
			 computer_level::none, 0});
	}
	if (o.computer != computer_level::none)
		players.push_back({"computer", o.computer, 0});
	return players;
}
