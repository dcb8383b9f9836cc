/*
 * Reads a request body into a request for the action named, or into a refusal that says why.
 * read_body refuses a NUL byte, then dispatches: create reads the player list, flip and move read
 * their places, seat reads an optional name, show ignores its body, and every other action may
 * hold only a version. Places and versions come from a SAX reader that accepts only a flat object
 * of distinct keys, and the text is scanned again for -0. The other bodies are parsed into a JSON
 * value, with repeated keys found by a second parse of the text.
 */
#include "body.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "unicode.h"

namespace {

refusal bad_body(const std::string &why)
{
	return refuse(refusal_code::bad_body, why);
}

using json = nlohmann::json;

// The fields of a flat JSON object as the parser meets them: an integer, or
// a reason it is not one. Anything nested, or a key met twice, spoils it.
struct flat_object : nlohmann::json_sax<json> {
	// Fields whose value is a whole number that fits in int64, by key.
	std::map<std::string, std::int64_t> integers;
	// Keys whose value is anything else: null, a boolean, a float, a string, binary, or an
	// unsigned number above INT64_MAX.
	std::set<std::string> not_integers;
	std::string key_now;
	// The reason the parse was stopped; read_places falls back to a generic reason when it is
	// empty.
	std::string wrong;
	// 1 inside the top-level object, 0 outside it.
	int depth = 0;

	bool value(bool integer, std::int64_t number)
	{
		// Depth 0 means a scalar stands where the object should be; deeper values never arrive,
		// because a nested object or array fails first.
		if (depth != 1)
			return fail("the body is not a flat JSON object");
		if (integer)
			integers[key_now] = number;
		else
			not_integers.insert(key_now);
		return true;
	}
	bool fail(const std::string &reason)
	{
		wrong = reason;
		return false;
	}
	bool null() override { return value(false, 0); }
	bool boolean(bool /*value*/) override { return value(false, 0); }
	bool number_integer(number_integer_t n) override { return value(true, n); }
	bool number_unsigned(number_unsigned_t n) override
	{
		// An unsigned number above INT64_MAX counts as not an integer, so it is refused instead of
		// being wrapped to a negative value.
		return value(n <= INT64_MAX, static_cast<std::int64_t>(n <= INT64_MAX ? n : 0));
	}
	bool number_float(number_float_t /*value*/, const string_t & /*text*/) override
	{
		return value(false, 0);
	}
	bool string(string_t & /*value*/) override { return value(false, 0); }
	bool binary(binary_t & /*value*/) override { return value(false, 0); }
	bool start_object(std::size_t /*size*/) override
	{
		// Only the outermost object may open; any object inside it stops the parse.
		return ++depth == 1 || fail("the body is not a flat JSON object");
	}
	bool key(string_t &name) override
	{
		// A key already met under either collection fails, e.g. a body naming place twice.
		if (integers.count(name) != 0 || not_integers.count(name) != 0)
			return fail("the field " + name + " is given twice");
		key_now = name;
		return true;
	}
	bool end_object() override
	{
		--depth;
		return true;
	}
	bool start_array(std::size_t /*size*/) override
	{
		return fail(depth == 0 ? "the body is not a JSON object"
				       : "the body is not a flat JSON object");
	}
	bool end_array() override { return true; }
	bool parse_error(std::size_t /*at*/, const std::string & /*token*/,
			 const nlohmann::detail::exception & /*error*/) override
	{
		return fail("the body is not a JSON object");
	}
};

// Whether the text holds a -0 outside its strings: JSON reads it as 0, so
// "-0" and "0" would be one place spelled two ways.
bool has_negative_zero(const std::string &text)
{
	bool quoted = false;
	// The loop stops one short of the end so text[i + 1] stays in range; a backslash in a string
	// skips the character it escapes, so an escaped quote does not close the string.
	for (std::size_t i = 0; i + 1 < text.size(); ++i) {
		if (quoted) {
			if (text[i] == '\\')
				++i;
			else if (text[i] == '"')
				quoted = false;
		} else if (text[i] == '"') {
			quoted = true;
		} else if (text[i] == '-' && text[i + 1] == '0') {
			return true;
		}
	}
	return false;
}

// The places that the fields name, in the order named, and the version,
// when the body names one.
result<request, refusal> read_places(const std::string &body, action what,
				     const std::vector<const char *> &names)
{
	flat_object object;
	// A body of only whitespace reads as an empty object: accepted when the action names no
	// places, otherwise refused as a missing field.
	const bool blank = body.find_first_not_of(" \t\r\n") == std::string::npos;
	if (!blank && !json::sax_parse(body, &object))
		return bad_body(object.wrong.empty() ? "the body is not a JSON object"
						     : object.wrong);
	// Checked on the text after parsing, since a place written -0 parses as 0 and only the text
	// keeps the sign.
	if (has_negative_zero(body))
		return bad_body("a place is written -0");
	request r;
	r.what = what;
	const auto named_version = object.integers.find("version");
	const bool versioned = named_version != object.integers.end();
	if (object.not_integers.count("version") != 0 || (versioned && named_version->second < 0))
		return bad_body("version is not a whole number from 0");
	if (versioned)
		r.version = named_version->second;
	// Every field must be a named place or the version: a move with first, second and version
	// holds 3 fields, 2 names plus 1, and any extra field is refused.
	if (object.integers.size() + object.not_integers.size() !=
	    names.size() + (versioned ? 1 : 0))
		return bad_body("the body must hold exactly the fields it names");
	std::vector<int> places;
	for (const char *name : names) {
		if (object.not_integers.count(name) != 0)
			return bad_body(std::string(name) + " is not an integer");
		const auto field = object.integers.find(name);
		if (field == object.integers.end())
			return bad_body(std::string("missing field: ") + name);
		if (field->second < 0 || field->second >= card_count)
			return bad_body(std::string(name) + " is not a place from 0 to " +
					std::to_string(card_count - 1));
		places.push_back(static_cast<int>(field->second));
	}
	// -1 stands for a place the action does not name.
	r.first = places.empty() ? -1 : places[0];
	r.second = places.size() < 2 ? -1 : places[1];
	return r;
}

result<player, refusal> read_player(const json &entry)
{
	// Exactly one key: a person's name or a computer's level, never both.
	if (!entry.is_object() || entry.size() != 1)
		return bad_body("a player is an object with a name or a computer level");
	const auto name = entry.find("name");
	const auto level = entry.find("computer");
	player p;
	if (name != entry.end()) {
		if (!name->is_string())
			return bad_body("a name is a string");
		p.name = name->get<std::string>();
		if (!is_player_name(p.name))
			return refuse(refusal_code::bad_name,
				      "a name is 1 to " + std::to_string(max_name_bytes) +
					      " bytes of text",
				      {{"most", max_name_bytes}});
		return p;
	}
	// A level that is missing, is not a string, or is not a known name gets the same refusal.
	const std::optional<computer_level> named = level != entry.end() && level->is_string()
							    ? level_named(level->get<std::string>())
							    : std::nullopt;
	if (!named)
		return bad_body("a computer level is easy, medium or hard");
	p.computer = *named;
	return p;
}

result<request, refusal> read_players(const std::string &body)
{
	request r;
	r.what = action::create;
	// A blank body keeps every default that request starts with.
	if (body.find_first_not_of(" \t\r\n") == std::string::npos)
		return r;
	// Parsed without exceptions; a malformed body comes back discarded.
	const json parsed = json::parse(body, nullptr, false);
	if (parsed.is_discarded() || !parsed.is_object())
		return bad_body("the body is not a JSON object");
	// The parsed object keeps one value for each key, so repeats are looked for in the text
	// itself.
	if (has_repeated_key(body))
		return bad_body("a field is given twice");
	const auto deck = parsed.find("deck");
	if (deck != parsed.end()) {
		if (!deck->is_string() || !is_deck_name(deck->get<std::string>()))
			return bad_body("deck, when given, is a deck's name: 1 to " +
					std::to_string(max_deck_name) +
					" lower-case letters, digits and '-'");
		r.deck = deck->get<std::string>();
	}
	// The fields other than deck; a body that names only the deck keeps the default players.
	const std::size_t given = parsed.size() - (deck != parsed.end() ? 1 : 0);
	if (given == 0)
		return r;
	const auto list = parsed.find("players");
	const auto devices = parsed.find("devices");
	r.devices = devices != parsed.end();
	// devices must be the integer device_seats itself, so true, a string or another number is
	// refused.
	if (r.devices && (!devices->is_number_integer() || *devices != device_seats))
		return bad_body("devices, when given, is " + std::to_string(device_seats));
	// With devices given, players and devices are the only other fields allowed; otherwise players
	// stands alone.
	if (given != (r.devices ? 2U : 1U) || list == parsed.end() || !list->is_array() ||
	    list->empty() || list->size() > max_players)
		return bad_body("players is a list of one to four players");
	// Drops whatever players request starts with, so only the listed ones remain.
	r.players.clear();
	for (const json &entry : *list) {
		result<player, refusal> p = read_player(entry);
		if (!p)
			return p.error();
		r.players.push_back(*p);
	}
	const auto people = std::count_if(r.players.begin(), r.players.end(), [](const player &p) {
		return p.computer == computer_level::none;
	});
	if (people == 0)
		return bad_body("at least one player is a person");
	// A game on devices needs exactly device_seats players, all of them people.
	if (r.devices &&
	    (people != device_seats || r.players.size() != static_cast<std::size_t>(device_seats)))
		return bad_body("a game on two devices is for two people");
	return r;
}

// Taking a seat: the device's player's name, if it gives one, and the
// version, as a change names it.
result<request, refusal> read_seat(const std::string &body)
{
	json parsed = json::parse(body, nullptr, false);
	// A body that is not an object with a name, or that repeats a key or writes -0, goes straight
	// to read_places, which either reads a version-only body or gives that body's refusal.
	if (body.find_first_not_of(" \t\r\n") == std::string::npos || !parsed.is_object() ||
	    parsed.count("name") == 0 || has_repeated_key(body) || has_negative_zero(body))
		return read_places(body, action::seat, {});
	// The name is checked as a player entry of its own, so it meets the same rules and refusals as
	// at creation.
	result<player, refusal> named = read_player({{"name", parsed["name"]}});
	if (!named)
		return named.error();
	parsed.erase("name");
	// With the name removed, the rest must be empty or hold a version alone, read by the same
	// rules as any change.
	result<request, refusal> r = read_places(parsed.dump(), action::seat, {});
	if (r)
		r->players = {*named};
	return r;
}

} // namespace

bool has_repeated_key(const std::string &json_text)
{
	// One set of keys for each object still open, so the same key in two different objects is not
	// a repeat.
	std::vector<std::set<std::string>> open;
	bool repeated = false;
	const json::parser_callback_t check = [&](int /*depth*/, json::parse_event_t event,
						  json &parsed) {
		if (event == json::parse_event_t::object_start)
			open.emplace_back();
		else if (event == json::parse_event_t::object_end && !open.empty())
			open.pop_back();
		else if (event == json::parse_event_t::key && !open.empty())
			repeated =
				repeated || !open.back().insert(parsed.get<std::string>()).second;
		return true;
	};
	// Text that fails to parse reports no repeat; both callers look at their own parse of the body
	// first.
	return !json::parse(json_text, check, false).is_discarded() && repeated;
}

result<request, refusal> read_body(action what, const std::string &body)
{
	// The JSON reader takes a NUL for the end of the text, and would read
	// what follows it as if it were not there.
	if (what != action::show && body.find('\0') != std::string::npos)
		return bad_body("the body holds a NUL byte");
	switch (what) {
	case action::create:
		return read_players(body);
	case action::flip:
		return read_places(body, what, {"place"});
	case action::move:
		return read_places(body, what, {"first", "second"});
	// show reads nothing from its body, which is why the NUL check above passes it by.
	case action::show: {
		request r;
		r.what = what;
		return r;
	}
	case action::seat:
		return read_seat(body);
	// The remaining actions name no places, so their body may hold a version and nothing else.
	default:
		return read_places(body, what, {});
	}
}
