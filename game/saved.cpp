/*
 * Turns a game into one JSON object and back, secrets such as the seed and the deal included.
 * saved_form writes every field, the seed as text and each log change as a six-element array.
 * read_saved checks the id and the seed, then an optional deck, then runs read_deal, read_lists
 * and read_numbers. These fill the game field by field and stop at the first bad value, and any
 * stop becomes the same damaged-game failure. Players are read before the log and the turn,
 * because both are checked against the player count.
 */
#include "saved.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "text.h"

using nlohmann::json;

namespace {

// A change's kind is written as the name at its enum value's index and read back as the index of
// the name found, so these names must stay in change_kind's order.
const char *const change_names[] = {"cards", "pause", "resume"};

// The seed as sixteen hexadecimal digits: JavaScript's numbers hold only
// 53 bits.
std::string seed_text(std::uint64_t seed)
{
	// Its bytes from the most significant.
	constexpr unsigned byte_bits = 8;
	unsigned char bytes[sizeof seed];
	// The loop fills from the last byte and shifts eight bits each step, so the most significant
	// byte lands first: 0x0102030405060708 ends as bytes 01 through 08 in that order.
	for (std::size_t i = sizeof seed; i > 0; --i, seed >>= byte_bits)
		bytes[i - 1] = static_cast<unsigned char>(seed);
	return hex_of(bytes, sizeof bytes);
}

// An integer field within low and high, both included; a missing field, a non-integer or a value
// out of range all give nothing, so callers test a single result.
std::optional<std::int64_t> integer(const json &o, const char *key, std::int64_t low,
				    std::int64_t high)
{
	const auto it = o.find(key);
	if (it == o.end() || !it->is_number_integer())
		return std::nullopt;
	const auto value = it->get<std::int64_t>();
	return value >= low && value <= high ? std::optional<std::int64_t>(value) : std::nullopt;
}

// The fields of one of the log's lines, in their order.
enum change_field {
	version_field,
	kind_field,
	player_field,
	first_field,
	second_field,
	verdict_field,
	change_fields
};

// A log line must be a six-element array whose kind is a string and whose other fields are
// integers. Each position may be -1 or a card's place, and the player must index a player already
// read.
std::optional<logged_change> change_from(const json &line, const game &g)
{
	if (!line.is_array() || line.size() != change_fields || !line[kind_field].is_string())
		return std::nullopt;
	for (std::size_t i = 0; i < change_fields; ++i) {
		if (i != kind_field && !line[i].is_number_integer())
			return std::nullopt;
	}
	logged_change c;
	c.version = line[version_field].get<std::int64_t>();
	const auto *const kind = std::find(std::begin(change_names), std::end(change_names),
					   line[kind_field].get<std::string>());
	if (kind == std::end(change_names))
		return std::nullopt;
	c.kind = static_cast<change_kind>(kind - std::begin(change_names));
	c.player = line[player_field].get<int>();
	c.first = line[first_field].get<int>();
	c.second = line[second_field].get<int>();
	c.verdict = line[verdict_field].get<int>();
	const bool places =
		c.first >= -1 && c.first < card_count && c.second >= -1 && c.second < card_count;
	if (!places || c.player < 0 || c.player >= static_cast<int>(g.players.size()))
		return std::nullopt;
	return c;
}

std::optional<player> player_from(const json &p)
{
	if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
		return std::nullopt;
	const auto level = integer(p, "computer", 0, level_count - 1);
	const auto pairs = integer(p, "pairs", 0, pair_count);
	if (!level || !pairs)
		return std::nullopt;
	return player{p["name"].get<std::string>(), static_cast<computer_level>(*level),
		      static_cast<int>(*pairs)};
}

bool read_deal(const json &saved, game &g)
{
	const auto deal = saved.find("deal");
	if (deal == saved.end() || !deal->is_array() || deal->size() != card_count)
		return false;
	// Each place may appear only once: dealt marks the places seen, so a deal starting [1, 0, 1,
	// ...] fails at the second 1.
	std::array<bool, card_count> dealt{};
	for (std::size_t p = 0; p < card_count; ++p) {
		const json &position = (*deal)[p];
		if (!position.is_number_integer())
			return false;
		const int at = position.get<int>();
		if (at < 0 || at >= card_count || dealt[static_cast<std::size_t>(at)])
			return false;
		dealt[static_cast<std::size_t>(at)] = true;
		g.deal[p] = at;
	}
	return true;
}

bool read_lists(const json &saved, game &g)
{
	const auto found = saved.find("found");
	const auto players = saved.find("players");
	const auto seated = saved.find("seated");
	const auto log = saved.find("log");
	// Every list must exist and be an array; found holds exactly one boolean per card, and players
	// holds one to max_players entries, while seated and log may be of any length, even empty.
	if (found == saved.end() || !found->is_array() || found->size() != card_count ||
	    players == saved.end() || !players->is_array() || players->empty() ||
	    players->size() > max_players || seated == saved.end() || !seated->is_array() ||
	    log == saved.end() || !log->is_array())
		return false;
	for (std::size_t p = 0; p < card_count; ++p) {
		if (!(*found)[p].is_boolean())
			return false;
		g.found[p] = (*found)[p].get<bool>();
	}
	g.players.clear();
	for (const json &p : *players) {
		const auto read = player_from(p);
		if (!read)
			return false;
		g.players.push_back(*read);
	}
	g.seated.clear();
	for (const json &s : *seated) {
		if (!s.is_boolean())
			return false;
		g.seated.push_back(s.get<bool>());
	}
	for (const json &line : *log) {
		const auto c = change_from(line, g);
		if (!c)
			return false;
		g.log.push_back(*c);
	}
	return true;
}

bool read_numbers(const json &saved, game &g)
{
	constexpr std::int64_t most = INT64_MAX;
	// The turn is bounded by the players that read_lists filled in: with three players, 3 is
	// refused.
	const auto turn =
		integer(saved, "turn", 0, static_cast<std::int64_t>(g.players.size()) - 1);
	const auto moves = integer(saved, "moves", 0, most);
	const auto pairs_left = integer(saved, "pairs_left", 0, pair_count);
	const auto version = integer(saved, "version", 0, most);
	const char *const times[] = {"made_ms", "changed_ms", "started_ms", "paused_ms",
				     "paused_since_ms"};
	std::int64_t *const fields[] = {&g.made_ms, &g.changed_ms, &g.started_ms, &g.paused_ms,
					&g.paused_since_ms};
	// Each time field is stored in the game as soon as it is read, and the first missing or
	// negative one ends the read.
	for (std::size_t i = 0; i < std::size(times); ++i) {
		const auto t = integer(saved, times[i], 0, most);
		if (!t)
			return false;
		*fields[i] = *t;
	}
	// The pending key must be present even when it is null, as saved_form always writes it. A null
	// leaves pending as the game already holds it, and any other value must be a card's place.
	const auto pending = saved.find("pending");
	if (!turn || !moves || !pairs_left || !version || pending == saved.end())
		return false;
	g.turn = static_cast<int>(*turn);
	g.moves = static_cast<int>(*moves);
	g.pairs_left = static_cast<int>(*pairs_left);
	g.version = *version;
	if (pending->is_null())
		return true;
	const auto place = integer(saved, "pending", 0, card_count - 1);
	g.pending = place ? std::optional<int>(static_cast<int>(*place)) : std::nullopt;
	return place.has_value();
}

} // namespace

json saved_form(const game &g)
{
	json players = json::array();
	for (const player &p : g.players)
		players.push_back({{"name", p.name},
				   {"computer", static_cast<int>(p.computer)},
				   {"pairs", p.pairs}});
	json log = json::array();
	for (const logged_change &c : g.log)
		log.push_back({c.version, change_names[static_cast<int>(c.kind)], c.player, c.first,
			       c.second, c.verdict});
	return {{"id", g.id},
		{"seed", seed_text(g.seed)},
		{"deck", g.deck},
		{"deal", g.deal},
		{"found", g.found},
		{"players", players},
		{"turn", g.turn},
		{"pending", g.pending ? json(*g.pending) : json(nullptr)},
		{"moves", g.moves},
		{"pairs_left", g.pairs_left},
		{"seated", g.seated},
		{"version", g.version},
		{"made_ms", g.made_ms},
		{"changed_ms", g.changed_ms},
		{"started_ms", g.started_ms},
		{"paused_ms", g.paused_ms},
		{"paused_since_ms", g.paused_since_ms},
		{"log", log}};
}

result<game> read_saved(const json &saved)
{
	game g;
	// Every check below answers with this one reason, whichever value was wrong.
	const failure broken{"the kept game is damaged"};
	if (!saved.is_object() || !saved.contains("id") || !saved["id"].is_string() ||
	    !saved.contains("seed") || !saved["seed"].is_string())
		return broken;
	g.id = saved["id"].get<std::string>();
	const std::string seed = saved["seed"].get<std::string>();
	constexpr std::size_t seed_digits = 16;
	constexpr int hex = 16;
	// The seed must be exactly sixteen lowercase hexadecimal digits, the length seed_text writes,
	// before it is read in base 16.
	if (!is_lower_hex(seed, seed_digits))
		return broken;
	g.seed = number_in<std::uint64_t>(seed, hex).value_or(0);
	// A game kept before decks has none named: it plays with the built-in.
	const auto deck = saved.find("deck");
	if (deck != saved.end()) {
		if (!deck->is_string() || !is_deck_name(deck->get<std::string>()))
			return broken;
		g.deck = deck->get<std::string>();
	}
	if (!read_deal(saved, g) || !read_lists(saved, g) || !read_numbers(saved, g))
		return broken;
	return g;
}
