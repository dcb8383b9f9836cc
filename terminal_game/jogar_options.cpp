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
	return read.has_value() && text.size() <= most_digits;
}

// Names separated by commas, none empty.
bool parse_names(const std::string &text, std::vector<std::string> &names)
{
	names.clear();
	std::size_t at = 0;
	for (;;) {
		const std::size_t comma = text.find(',', at);
		names.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
		if (!is_player_name(names.back()))
			return false;
		if (comma == std::string::npos)
			return true;
		at = comma + 1;
	}
}

// Reads one option and its value; says what is wrong with them, if anything.
std::string parse_option(const std::string &arg, const std::string &value, jogar_options &o)
{
	if (arg == "--dir" || arg == "--memoria" || arg == "--deck") {
		(arg == "--dir" ? o.dir : arg == "--deck" ? o.deck_file : o.memoria) = value;
		return "";
	}
	if (arg == "--seed") {
		o.seeded = parse_seed(value, o.seed);
		return o.seeded ? "" : "--seed takes a whole number of up to 19 digits";
	}
	if (arg == "--players") {
		o.people = number_in<int>(value).value_or(0);
		if (o.people < 1 || o.people > max_players)
			o.people = 0;
		return o.people > 0 ? "" : "--players takes 1 to " + std::to_string(max_players);
	}
	if (arg == "--names")
		return parse_names(value, o.names)
			       ? ""
			       : "--names takes names of 1 to " + std::to_string(max_name_bytes) +
					 " bytes of text, separated by commas";
	if (arg == "--computer") {
		o.computer = level_named(value).value_or(computer_level::none);
		return o.computer != computer_level::none ? ""
							  : "--computer takes easy, medium or hard";
	}
	return "unknown option " + arg;
}

} // namespace

std::string parse_jogar_options(int argc, char **argv, jogar_options &o)
{
	for (int i = 1; i < argc; i += 2) {
		if (i + 1 >= argc)
			return std::string(argv[i]) + " needs a value";
		if (std::string wrong = parse_option(argv[i], argv[i + 1], o); !wrong.empty())
			return wrong;
	}
	const int seats = o.people + (o.computer != computer_level::none ? 1 : 0);
	if (seats > max_players)
		return "at most " + std::to_string(max_players) + " players, the computer counted";
	if (o.names.size() > static_cast<std::size_t>(o.people))
		return "more names than --players";
	return "";
}

// The players: the people named or numbered, then the computer.
std::vector<player> players_of(const jogar_options &o)
{
	std::vector<player> players;
	for (int i = 0; i < o.people; ++i) {
		const std::size_t n = static_cast<std::size_t>(i);
		players.push_back(
			{n < o.names.size() ? o.names[n] : "player " + std::to_string(i + 1),
			 computer_level::none, 0});
	}
	if (o.computer != computer_level::none)
		players.push_back({"computer", o.computer, 0});
	return players;
}
