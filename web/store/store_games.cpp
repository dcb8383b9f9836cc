// The games in the store: made within the caps, read with their logs, each
// change kept once at its version with its answer, seats taken, bests.
#include "store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine.h"
#include "listener.h"
#include "saved.h"
#include "store_rows.h"

using nlohmann::json;

namespace {

const std::vector<const char *> &game_columns()
{
	static const std::vector<const char *> columns = {
		"owner", "seed",       "deal",    "made_ms",    "changed_ms", "version",
		"moves", "pairs_left", "found",   "pending",    "players",    "turn",
		"seats", "invite",     "browser", "started_ms", "paused_ms",  "paused_since_ms",
		"deck"};
	return columns;
}

const std::vector<const char *> &change_columns()
{
	static const std::vector<const char *> columns = {"version",     "action",       "player",
							  "first_place", "second_place", "verdict"};
	return columns;
}

// The found cards as the store keeps them: a bit a place.
std::int64_t found_bits(const std::array<bool, card_count> &found)
{
	std::int64_t bits = 0;
	for (std::size_t p = 0; p < found.size(); ++p)
		bits |= found[p] ? std::int64_t{1} << p : 0;
	return bits;
}

// The game's state in its saved form, made from its row and its log, to be
// read and checked by the one reader of that form.
std::optional<json> saved_of(const std::string &id, const named_row &r, const sql_rows &log)
{
	json saved = {{"id", id}, {"deal", r.parsed("deal")}, {"players", r.parsed("players")}};
	const auto seed = r.text("seed");
	const auto found = r.integer("found");
	const auto pending = r.integer("pending");
	if (!seed || !found || !pending)
		return std::nullopt;
	// A game from before seeds were kept replays its computer from seed 0.
	saved["seed"] = seed->empty() ? saved_form(game{})["seed"].get<std::string>() : *seed;
	const auto deck = r.text("deck").value_or("");
	saved["deck"] = deck.empty() ? built_in_deck : deck;
	saved["found"] = json::array();
	for (int p = 0; p < card_count; ++p)
		saved["found"].push_back(((*found >> p) & 1) != 0);
	saved["pending"] = *pending >= 0 ? json(*pending) : json(nullptr);
	for (const char *name : {"made_ms", "changed_ms", "version", "moves", "pairs_left", "turn",
				 "started_ms", "paused_ms", "paused_since_ms"}) {
		const auto value = r.integer(name);
		if (!value)
			return std::nullopt;
		saved[name] = *value;
	}
	const json seats = r.parsed("seats");
	if (!seats.is_array())
		return std::nullopt;
	saved["seated"] = json::array();
	for (const json &token : seats)
		saved["seated"].push_back(token.is_string() && !token.get<std::string>().empty());
	saved["log"] = json::array();
	for (const sql_row &row : log) {
		const named_row c(change_columns(), row);
		const auto action = c.text("action");
		json line = {c.integer("version").value_or(-1),
			     action && !action->empty() ? *action : "cards",
			     c.integer("player").value_or(-1),
			     c.integer("first_place").value_or(-1),
			     c.integer("second_place").value_or(-1),
			     c.integer("verdict").value_or(-1)};
		saved["log"].push_back(line);
	}
	return saved;
}

result<stored_game> game_of(const std::string &id, const sql_row &row, const sql_rows &log)
{
	const named_row r(game_columns(), row);
	const failure broken{"the store holds a broken game " + id};
	const std::optional<json> saved = saved_of(id, r, log);
	if (!saved)
		return broken;
	result<game> play = read_saved(*saved);
	const json seats = r.parsed("seats");
	if (!play)
		return broken;
	stored_game g;
	g.play = std::move(*play);
	g.owner = r.text("owner").value_or("");
	g.invite = r.text("invite").value_or("");
	g.browser = r.text("browser").value_or("");
	for (const json &token : seats)
		g.seats.push_back(token.is_string() ? token.get<std::string>() : "");
	return g;
}

// The parameters that write a game's row, in the order of game_columns()
// (with its ID first).
std::vector<sql_param> row_of(const stored_game &g)
{
	const game &p = g.play;
	const json saved = saved_form(p);
	return {p.id,
		g.owner,
		saved["seed"].get<std::string>(),
		saved["deal"].dump(),
		p.made_ms,
		p.changed_ms,
		p.version,
		std::int64_t{p.moves},
		std::int64_t{p.pairs_left},
		found_bits(p.found),
		std::int64_t{p.pending.value_or(-1)},
		saved["players"].dump(),
		std::int64_t{p.turn},
		json(g.seats).dump(),
		g.invite,
		g.browser,
		p.started_ms,
		p.paused_ms,
		p.paused_since_ms,
		p.deck};
}

// Whether the first player, the person against the computer, won alone.
bool won_alone(const game &g)
{
	return finished(g) && leaders(g) == std::vector<int>{0};
}

// Whether the game may begin: whether the store, its browser and its
// address have room for one more open game; `full` names the cap that
// has none.
bool room_to_begin(sql_connection &db, const stored_game &g, const store_caps &caps, no_room &full,
		   failure &w)
{
	const std::string open = "SELECT COUNT(*) FROM games"
				 " WHERE finished = 0 AND started_ms <> 0 AND changed_ms >= $1";
	const bool named = !g.browser.empty();
	sql_rows all;
	sql_rows of_address;
	sql_rows of_browser;
	if (!db.run(open, {caps.open_since_ms}, &all, w) ||
	    !db.run(open + " AND owner = $2", {caps.open_since_ms, g.owner}, &of_address, w) ||
	    !db.run(named ? open + " AND browser = $2" : open + " AND owner = $2 AND browser = ''",
		    {caps.open_since_ms, named ? g.browser : g.owner}, &of_browser, w))
		return false;
	full = count_of(all) >= caps.max_games            ? no_room::store
	       : count_of(of_address) >= caps.per_address ? no_room::address
	       : count_of(of_browser) >= (named ? caps.per_browser : caps.without_browser)
		       ? no_room::browser
		       : no_room::none;
	return true;
}

} // namespace

result<creation> game_store::create(const stored_game &g, const store_caps &caps,
				    const std::string &key_digest)
{
	creation made;
	const std::string columns =
		"id, " + column_list(game_columns()) + ", finished, kind, create_key";
	std::string values;
	for (std::size_t i = 1; i <= game_columns().size() + 4; ++i)
		values += (i == 1 ? "$" : ", $") + std::to_string(i);
	std::vector<sql_param> row = row_of(g);
	row.emplace_back(std::int64_t{finished(g.play) ? 1 : 0});
	row.emplace_back(kind_of(g.play));
	row.emplace_back(key_digest);
	const auto ran = in_transaction(true, [&](sql_connection &db, failure &w) {
		sql_rows before;
		sql_rows waiting;
		if (!db.lock_store(w) ||
		    (!key_digest.empty() && !db.run("SELECT id FROM games WHERE create_key = $1",
						    {key_digest}, &before, w)) ||
		    !db.run("SELECT COUNT(*) FROM games WHERE owner = $1 AND" +
				    std::string(waiting_game),
			    {g.owner, caps.waiting_since_ms, caps.invited_since_ms}, &waiting, w))
			return false;
		if (!before.empty() && !before[0].empty()) {
			made.made_before = before[0][0];
			return true;
		}
		if (g.play.started_ms == 0 && count_of(waiting) >= caps.waiting_per_address) {
			made.full = no_room::waiting;
			return true;
		}
		if (g.play.deck.rfind(sent_deck_prefix, 0) == 0) {
			sql_rows deck;
			if (!db.run("SELECT 1 FROM decks WHERE name = $1", {g.play.deck}, &deck, w))
				return false;
			made.no_deck = deck.empty();
			if (made.no_deck)
				return true;
		}
		return room_to_begin(db, g, caps, made.full, w) &&
		       (made.full != no_room::none ||
			db.run("INSERT INTO games (" + columns + ") VALUES (" + values + ")", row,
			       nullptr, w));
	});
	if (!ran)
		return ran.error();
	return made;
}

result<std::optional<stored_game>> game_store::load(const std::string &id)
{
	sql_rows rows;
	sql_rows log;
	const auto ran = in_transaction(false, [&](sql_connection &db, failure &w) {
		return db.run("SELECT " + column_list(game_columns()) + " FROM games WHERE id = $1",
			      {id}, &rows, w) &&
		       (rows.empty() ||
			db.run("SELECT " + column_list(change_columns()) +
				       " FROM changes WHERE game = $1 ORDER BY version",
			       {id}, &log, w));
	});
	if (!ran)
		return ran.error();
	if (rows.empty())
		return std::optional<stored_game>();
	result<stored_game> g = game_of(id, rows[0], log);
	if (!g)
		return g.error();
	return std::optional<stored_game>(std::move(*g));
}

result<std::optional<std::string>> game_store::answer_at(const std::string &id,
							 std::int64_t version)
{
	result<sql_rows> rows =
		read("SELECT answer FROM changes WHERE game = $1 AND version = $2", {id, version});
	if (!rows)
		return rows.error();
	if (rows->empty() || rows->front().empty())
		return std::optional<std::string>();
	return std::optional<std::string>(rows->front()[0]);
}

namespace {

// A change's rows: the game as the change leaves it, written only at the
// version it was made from, and its log.
constexpr const char *game_update = "UPDATE games SET changed_ms = $1, version = $2, moves = $3,"
				    " pairs_left = $4, found = $5, pending = $6, finished = $7,"
				    " players = $8, turn = $9, started_ms = $10, won = $11,"
				    " paused_ms = $12, paused_since_ms = $13"
				    " WHERE id = $14 AND version = $15";
constexpr const char *log_columns = "game, version, made_ms, first_place,"
				    " second_place, verdict, message, answer, player, action";

struct change_rows {
	std::vector<sql_param> game; // game_update's
	std::vector<sql_param> log;  // log_columns'
};

change_rows rows_of(const stored_game &after, const kept_change &c)
{
	const game &play = after.play;
	const char *const actions[] = {"", "pause", "resume"};
	return {{play.changed_ms, play.version, std::int64_t{play.moves},
		 std::int64_t{play.pairs_left}, found_bits(play.found),
		 std::int64_t{play.pending.value_or(-1)}, std::int64_t{finished(play) ? 1 : 0},
		 saved_form(play)["players"].dump(), std::int64_t{play.turn}, play.started_ms,
		 std::int64_t{won_alone(play) ? 1 : 0}, play.paused_ms, play.paused_since_ms,
		 play.id, c.change.version},
		{play.id, c.change.version, play.changed_ms, std::int64_t{c.change.first},
		 std::int64_t{c.change.second}, std::int64_t{c.change.verdict}, c.message, c.answer,
		 std::int64_t{c.change.player},
		 std::string(actions[static_cast<int>(c.change.kind)])}};
}

// On PostgreSQL, both rows and the announcement in one statement ($1 to
// $15 the game's, $16 to $25 the log's, $26 and $27 the channel and the
// announcement, none when empty): one round trip and one commit, the log
// and the announcement written only where the game's row was.
const std::string &change_in_one()
{
	static const std::string statement =
		std::string("WITH kept AS (") + game_update +
		" RETURNING id), logged AS (INSERT INTO changes (" + log_columns +
		") SELECT $16::text, $17::bigint, $18::bigint, $19::bigint, $20::bigint,"
		" $21::bigint, $22::text, $23::text, $24::bigint, $25::text FROM kept),"
		" told AS (SELECT pg_notify($26, $27) FROM kept WHERE $27 <> '')"
		" SELECT (SELECT COUNT(*) FROM kept), (SELECT COUNT(*) FROM told)";
	return statement;
}

} // namespace

result<keeping> game_store::keep_change(const stored_game &after, const kept_change &c,
					const std::optional<store_caps> &begins)
{
	const change_rows rows = rows_of(after, c);
	const std::string announced =
		tag_.empty() ? "" : announcement_payload({tag_, after.play.id, c.answer});
	keeping kept;
	if (!begins && is_postgresql(where_)) {
		std::vector<sql_param> params = rows.game;
		params.insert(params.end(), rows.log.begin(), rows.log.end());
		params.emplace_back(std::string(change_channel));
		params.emplace_back(announced);
		sql_rows counted;
		const auto ran = in_transaction(false, [&](sql_connection &db, failure &w) {
			return db.run(change_in_one(), params, &counted, w);
		});
		if (!ran)
			return ran.error();
		kept.kept = !counted.empty() && counted[0][0] == "1";
		return kept;
	}
	const auto ran = in_transaction(true, [&](sql_connection &db, failure &w) {
		// Its room is counted as the other games stand when it is kept.
		if (begins &&
		    (!db.lock_store(w) || !room_to_begin(db, after, *begins, kept.full, w)))
			return false;
		if (kept.full != no_room::none)
			return true;
		if (!db.run(game_update, rows.game, nullptr, w))
			return false;
		kept.kept = db.changed_rows() == 1;
		if (kept.kept && !announced.empty() && !db.notify(change_channel, announced, w))
			return false;
		return !kept.kept ||
		       db.run(std::string("INSERT INTO changes (") + log_columns +
				      ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
			      rows.log, nullptr, w);
	});
	if (!ran)
		return ran.error();
	return kept;
}

result<bool> game_store::take_seat(const std::string &id, const std::string &invite_digest,
				   int seat, const std::string &token_digest, const game &after)
{
	bool taken = false;
	const auto ran = in_transaction(true, [&](sql_connection &db, failure &w) {
		sql_rows rows;
		if (!db.run("SELECT seats FROM games WHERE id = $1 AND invite = $2 AND invite <> "
			    "''",
			    {id, invite_digest}, &rows, w))
			return false;
		if (rows.empty())
			return true;
		json seats = json::parse(rows[0][0], nullptr, false);
		const auto at = static_cast<std::size_t>(seat);
		if (!seats.is_array() || seat < 0 || at >= seats.size() || !seats[at].is_string() ||
		    !seats[at].get<std::string>().empty())
			return true;
		seats[at] = token_digest;
		if (!db.run("UPDATE games SET seats = $1, invite = '', changed_ms = $4, players = "
			    "$5"
			    " WHERE id = $2 AND invite = $3",
			    {seats.dump(), id, invite_digest, after.changed_ms,
			     saved_form(after)["players"].dump()},
			    nullptr, w))
			return false;
		taken = db.changed_rows() == 1;
		return true;
	});
	if (!ran)
		return ran.error();
	return taken;
}

result<std::vector<best_scores>> game_store::bests(const std::string &browser)
{
	const std::vector<const char *> columns = {"kind", "games", "fewest_moves", "shortest_ms",
						   "wins"};
	result<sql_rows> rows =
		read("SELECT kind, COUNT(*) AS games, MIN(moves) AS fewest_moves,"
		     " MIN(changed_ms - started_ms - paused_ms) AS shortest_ms, SUM(won) AS wins"
		     " FROM games WHERE browser = $1 AND finished = 1 AND kind <> ''"
		     " GROUP BY kind ORDER BY kind",
		     {browser});
	if (!rows)
		return rows.error();
	std::vector<best_scores> bests;
	for (const sql_row &row : *rows) {
		const named_row r(columns, row);
		bests.push_back({r.text("kind").value_or(""), r.integer("games").value_or(0),
				 r.integer("fewest_moves").value_or(0),
				 r.integer("shortest_ms").value_or(0),
				 r.integer("wins").value_or(0)});
	}
	return bests;
}

result<success> game_store::announce(const std::string &id, const std::string &text)
{
	if (tag_.empty())
		return success{};
	return in_transaction(false, [&](sql_connection &db, failure &w) {
		return db.notify(presence_channel, announcement_payload({tag_, id, text}), w);
	});
}
