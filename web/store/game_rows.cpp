#include "game_rows.h"

#include <nlohmann/json.hpp>

#include "engine.h"
#include "saved.h"
#include "store_rows.h"

using nlohmann::json;

namespace {

// How a column of a game's row is written and read back.
enum class held {
	whole,     // a whole number of the saved form, of the column's name
	json_text, // a list or an object of the saved form, as its JSON text
	text,      // a text of the saved form
	found,     // the found cards: a bit a place
	pending,   // the card face up, or -1
	seats,     // the seats' token digests, the server's own: the saved form
		   // knows only which are taken
	owner,     // the server's own fields
	invite,
	browser,
	finished, // for the queries alone (the caps, the bests): never read back
	kind,
	won,
};

struct game_column {
	const char *name;
	held as;
	bool changes; // written again by every change
};

// Every column of a game's row but its ID, each once.
constexpr game_column game_columns[] = {
	{"owner", held::owner, false},      {"seed", held::text, false},
	{"deal", held::json_text, false},   {"made_ms", held::whole, false},
	{"changed_ms", held::whole, true},  {"version", held::whole, true},
	{"moves", held::whole, true},       {"pairs_left", held::whole, true},
	{"found", held::found, true},       {"pending", held::pending, true},
	{"players", held::json_text, true}, {"turn", held::whole, true},
	{"seats", held::seats, false},      {"invite", held::invite, false},
	{"browser", held::browser, false},  {"started_ms", held::whole, true},
	{"paused_ms", held::whole, true},   {"paused_since_ms", held::whole, true},
	{"deck", held::text, false},        {"finished", held::finished, true},
	{"kind", held::kind, false},        {"won", held::won, true},
};

bool read_back(const game_column &c)
{
	return c.as != held::finished && c.as != held::kind && c.as != held::won;
}

sql_param value_of(const game_column &c, const stored_game &g, const json &saved)
{
	switch (c.as) {
	case held::whole:
		return saved[c.name].get<std::int64_t>();
	case held::json_text:
		return saved[c.name].dump();
	case held::text:
		return saved[c.name].get<std::string>();
	case held::found: {
		std::int64_t bits = 0;
		for (std::size_t p = 0; p < g.play.found.size(); ++p)
			bits |= g.play.found[p] ? std::int64_t{1} << p : 0;
		return bits;
	}
	case held::pending:
		return std::int64_t{g.play.pending.value_or(-1)};
	case held::seats:
		return json(g.seats).dump();
	case held::owner:
		return g.owner;
	case held::invite:
		return g.invite;
	case held::browser:
		return g.browser;
	case held::finished:
		return std::int64_t{finished(g.play) ? 1 : 0};
	case held::kind:
		return kind_of(g.play);
	case held::won:
		// Whether the first player, the person against the computer, won alone.
		break;
	}
	return std::int64_t{finished(g.play) && leaders(g.play) == std::vector<int>{0} ? 1 : 0};
}

// Puts a column's value where it belongs; false when it is broken.
bool read_into(const game_column &c, const named_row &r, json &saved, stored_game &g)
{
	const std::string name = c.name;
	switch (c.as) {
	case held::whole: {
		const auto value = r.integer(c.name);
		saved[name] = value.value_or(0);
		return value.has_value();
	}
	case held::json_text:
		saved[name] = r.parsed(c.name);
		return !saved[name].is_discarded();
	case held::text: {
		const auto text = r.text(c.name);
		// A game from before seeds were kept replays its computer from seed
		// 0; one from before decks plays the built-in one.
		if (text && !text->empty())
			saved[name] = *text;
		else
			saved[name] =
				name == "deck" ? json(built_in_deck) : saved_form(game{})[name];
		return text.has_value() || name == "deck";
	}
	case held::found: {
		const auto bits = r.integer(c.name);
		saved[name] = json::array();
		for (int p = 0; p < card_count; ++p)
			saved[name].push_back(bits && ((*bits >> p) & 1) != 0);
		return bits.has_value();
	}
	case held::pending: {
		const auto place = r.integer(c.name);
		saved[name] = place && *place >= 0 ? json(*place) : json(nullptr);
		return place.has_value();
	}
	case held::seats: {
		const json seats = r.parsed(c.name);
		saved["seated"] = json::array();
		for (const json &token : seats.is_array() ? seats : json::array()) {
			g.seats.push_back(token.is_string() ? token.get<std::string>() : "");
			saved["seated"].push_back(!g.seats.back().empty());
		}
		return seats.is_array();
	}
	case held::owner:
		g.owner = r.text(c.name).value_or("");
		return true;
	case held::invite:
		g.invite = r.text(c.name).value_or("");
		return true;
	case held::browser:
		g.browser = r.text(c.name).value_or("");
		return true;
	case held::finished:
	case held::kind:
	case held::won:
		break;
	}
	return true;
}

std::string numbered(std::size_t n)
{
	return "$" + std::to_string(n);
}

// A column of a change's row and its type, for a statement that names it.
struct change_column {
	const char *name;
	const char *type;
};

const std::vector<change_column> &change_columns()
{
	static const std::vector<change_column> columns = {
		{"game", "text"},          {"version", "bigint"},      {"made_ms", "bigint"},
		{"first_place", "bigint"}, {"second_place", "bigint"}, {"verdict", "bigint"},
		{"message", "text"},       {"answer", "text"},         {"player", "bigint"},
		{"action", "text"}};
	return columns;
}

// The log as a game's saved form reads it, in its order.
const std::vector<const char *> &log_columns()
{
	static const std::vector<const char *> columns = {"version",     "action",       "player",
							  "first_place", "second_place", "verdict"};
	return columns;
}

} // namespace

namespace {

// The columns a game is read back from, in the SELECT's order.
const std::vector<const char *> &read_columns()
{
	static const std::vector<const char *> names = [] {
		std::vector<const char *> read;
		for (const game_column &c : game_columns)
			if (read_back(c))
				read.push_back(c.name);
		return read;
	}();
	return names;
}

} // namespace

const std::string &game_select_list()
{
	static const std::string list = column_list(read_columns());
	return list;
}

const std::string &game_insert()
{
	static const std::string statement = [] {
		std::string names = "id";
		std::string values = numbered(1);
		std::size_t n = 1;
		for (const game_column &c : game_columns) {
			names += ", " + std::string(c.name);
			values += ", " + numbered(++n);
		}
		return "INSERT INTO games (" + names + ", create_key) VALUES (" + values + ", " +
		       numbered(n + 1) + ")";
	}();
	return statement;
}

std::vector<sql_param> game_insert_params(const stored_game &g, const std::string &key_digest)
{
	const json saved = saved_form(g.play);
	std::vector<sql_param> params = {g.play.id};
	for (const game_column &c : game_columns)
		params.push_back(value_of(c, g, saved));
	params.emplace_back(key_digest);
	return params;
}

const std::string &game_update()
{
	static const std::string statement = [] {
		std::string set;
		std::size_t n = 0;
		for (const game_column &c : game_columns) {
			if (!c.changes)
				continue;
			++n;
			set += (n == 1 ? "" : ", ") + std::string(c.name) + " = " + numbered(n);
		}
		return "UPDATE games SET " + set + " WHERE id = " + numbered(n + 1) +
		       " AND version = " + numbered(n + 2);
	}();
	return statement;
}

std::vector<sql_param> game_update_params(const stored_game &after, std::int64_t from_version)
{
	const json saved = saved_form(after.play);
	std::vector<sql_param> params;
	for (const game_column &c : game_columns)
		if (c.changes)
			params.push_back(value_of(c, after, saved));
	params.emplace_back(after.play.id);
	params.emplace_back(from_version);
	return params;
}

std::size_t game_update_param_count()
{
	std::size_t n = 2;
	for (const game_column &c : game_columns)
		n += c.changes ? 1 : 0;
	return n;
}

const std::string &change_insert_list()
{
	static const std::string list = [] {
		std::string names;
		for (const change_column &c : change_columns())
			names += (names.empty() ? "" : ", ") + std::string(c.name);
		return names;
	}();
	return list;
}

const std::string &change_insert()
{
	static const std::string statement = [] {
		std::string values;
		for (std::size_t n = 1; n <= change_columns().size(); ++n)
			values += (n == 1 ? "" : ", ") + numbered(n);
		return "INSERT INTO changes (" + change_insert_list() + ") VALUES (" + values + ")";
	}();
	return statement;
}

std::size_t change_param_count()
{
	return change_columns().size();
}

std::string change_params_typed(std::size_t first)
{
	std::string typed;
	for (const change_column &c : change_columns())
		typed += (typed.empty() ? "" : ", ") + numbered(first++) + "::" + c.type;
	return typed;
}

std::vector<sql_param> change_params(const stored_game &after, const kept_change &c)
{
	const game &play = after.play;
	const char *const actions[] = {"", "pause", "resume"};
	return {play.id,
		c.change.version,
		play.changed_ms,
		std::int64_t{c.change.first},
		std::int64_t{c.change.second},
		std::int64_t{c.change.verdict},
		c.message,
		c.answer,
		std::int64_t{c.change.player},
		std::string(actions[static_cast<int>(c.change.kind)])};
}

const std::string &change_select_list()
{
	static const std::string list = column_list(log_columns());
	return list;
}

result<stored_game> game_from_rows(const std::string &id, const sql_row &row, const sql_rows &log)
{
	const named_row r(read_columns(), row);
	const failure broken{"the store holds a broken game " + id};
	stored_game g;
	json saved = {{"id", id}};
	for (const game_column &c : game_columns)
		if (read_back(c) && !read_into(c, r, saved, g))
			return broken;
	saved["log"] = json::array();
	for (const sql_row &line : log) {
		const named_row c(log_columns(), line);
		const auto action = c.text("action");
		saved["log"].push_back({c.integer("version").value_or(-1),
					action && !action->empty() ? *action : "cards",
					c.integer("player").value_or(-1),
					c.integer("first_place").value_or(-1),
					c.integer("second_place").value_or(-1),
					c.integer("verdict").value_or(-1)});
	}
	result<game> play = read_saved(saved);
	if (!play)
		return broken;
	g.play = std::move(*play);
	return g;
}
