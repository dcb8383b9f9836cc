// The games in the store: made within the caps, read with their logs, each
// change kept once at its version with its answer, seats taken, bests.
#include "store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine.h"
#include "listener.h"
#include "saved.h"
#include "game_rows.h"
#include "store_rows.h"

using nlohmann::json;

namespace {

// Whether the game may begin: whether the store, its browser and its
// address have room for one more open game; `full` names the cap that
// has none.
result<no_room> room_to_begin(sql_connection &db, const stored_game &g, const store_caps &caps)
{
	const std::string open = "SELECT COUNT(*) FROM games"
				 " WHERE finished = 0 AND started_ms <> 0 AND changed_ms >= $1";
	const bool named = !g.browser.empty();
	const result<sql_rows> all = db.run(open, {caps.open_since_ms});
	const result<sql_rows> of_address =
		all ? db.run(open + " AND owner = $2", {caps.open_since_ms, g.owner}) : all;
	const result<sql_rows> of_browser =
		of_address ? db.run(named ? open + " AND browser = $2"
					  : open + " AND owner = $2 AND browser = ''",
				    {caps.open_since_ms, named ? g.browser : g.owner})
			   : of_address;
	if (!of_browser)
		return of_browser.error();
	return count_of(*all) >= caps.max_games            ? no_room::store
	       : count_of(*of_address) >= caps.per_address ? no_room::address
	       : count_of(*of_browser) >= (named ? caps.per_browser : caps.without_browser)
		       ? no_room::browser
		       : no_room::none;
}

// Takes the room the game needs to begin, once no other server counts: the
// cap that has none, if any.
result<no_room> lock_room(sql_connection &db, const stored_game &g, const store_caps &caps)
{
	if (const result<success> locked = db.lock_store(); !locked)
		return locked.error();
	return room_to_begin(db, g, caps);
}

} // namespace

result<creation> game_store::create(const stored_game &g, const store_caps &caps,
				    const std::string &key_digest)
{
	creation made;
	const std::vector<sql_param> row = game_insert_params(g, key_digest);
	const auto ran = in_transaction(true, [&](sql_connection &db) -> result<success> {
		const result<success> locked = db.lock_store();
		const result<sql_rows> before =
			!locked              ? locked.error()
			: key_digest.empty() ? sql_rows{}
					     : db.run("SELECT id FROM games WHERE create_key = $1",
						      {key_digest});
		const result<sql_rows> waiting =
			before ? db.run("SELECT COUNT(*) FROM games WHERE owner = $1 AND" +
						std::string(waiting_game),
					{g.owner, caps.waiting_since_ms, caps.invited_since_ms})
			       : before;
		if (!waiting)
			return waiting.error();
		if (!before->empty() && !(*before)[0].empty()) {
			made.made_before = (*before)[0][0];
			return success{};
		}
		if (g.play.started_ms == 0 && count_of(*waiting) >= caps.waiting_per_address) {
			made.full = no_room::waiting;
			return success{};
		}
		if (g.play.deck.rfind(sent_deck_prefix, 0) == 0) {
			const result<sql_rows> deck =
				db.run("SELECT 1 FROM decks WHERE name = $1", {g.play.deck});
			if (!deck)
				return deck.error();
			made.no_deck = deck->empty();
			if (made.no_deck)
				return success{};
		}
		const result<no_room> room = room_to_begin(db, g, caps);
		if (!room)
			return room.error();
		made.full = *room;
		return made.full != no_room::none ? success{} : execute(db, game_insert(), row);
	});
	if (!ran)
		return ran.error();
	return made;
}

result<std::optional<stored_game>> game_store::load(const std::string &id)
{
	sql_rows rows;
	sql_rows log;
	const auto ran = in_transaction(false, [&](sql_connection &db) -> result<success> {
		result<sql_rows> game_rows =
			db.run("SELECT " + game_select_list() + " FROM games WHERE id = $1", {id});
		result<sql_rows> log_rows =
			!game_rows || game_rows->empty()
				? game_rows
				: db.run("SELECT " + change_select_list() +
						 " FROM changes WHERE game = $1 ORDER BY version",
					 {id});
		if (!log_rows)
			return log_rows.error();
		rows = std::move(*game_rows);
		log = std::move(*log_rows);
		return success{};
	});
	if (!ran)
		return ran.error();
	if (rows.empty())
		return std::optional<stored_game>();
	result<stored_game> g = game_from_rows(id, rows[0], log);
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

// On PostgreSQL, both rows and the announcement in one statement (the
// game's parameters, then the log's, then the channel and the announcement,
// none when empty): one round trip and one commit, the log and the
// announcement written only where the game's row was.
const std::string &change_in_one()
{
	static const std::string statement = [] {
		const std::size_t log_from = game_update_param_count() + 1;
		const std::size_t channel = log_from + change_param_count();
		const std::string told = "$" + std::to_string(channel + 1);
		return "WITH kept AS (" + game_update() +
		       " RETURNING id), logged AS (INSERT INTO " + "changes (" +
		       change_insert_list() + ") SELECT " + change_params_typed(log_from) +
		       " FROM kept), told AS (SELECT pg_notify($" + std::to_string(channel) + ", " +
		       told + ") FROM kept WHERE " + told +
		       " <> '') SELECT (SELECT COUNT(*) FROM kept), (SELECT COUNT(*) FROM told)";
	}();
	return statement;
}

} // namespace

result<keeping> game_store::keep_change(const stored_game &after, const kept_change &c,
					const std::optional<store_caps> &begins)
{
	const std::vector<sql_param> game_row = game_update_params(after, c.change.version);
	const std::vector<sql_param> log_row = change_params(after, c);
	const std::string announced =
		tag_.empty() ? "" : announcement_payload({tag_, after.play.id, c.answer});
	keeping kept;
	if (!begins && is_postgresql(where_)) {
		std::vector<sql_param> params = game_row;
		params.insert(params.end(), log_row.begin(), log_row.end());
		params.emplace_back(std::string(change_channel));
		params.emplace_back(announced);
		const auto ran = in_transaction(false, [&](sql_connection &db) -> result<success> {
			const result<sql_rows> counted = db.run(change_in_one(), params);
			if (!counted)
				return counted.error();
			kept.kept = !counted->empty() && (*counted)[0][0] == "1";
			return success{};
		});
		if (!ran)
			return ran.error();
		return kept;
	}
	const auto ran = in_transaction(true, [&](sql_connection &db) -> result<success> {
		// Its room is counted as the other games stand when it is kept.
		const result<no_room> room =
			begins ? lock_room(db, after, *begins) : result<no_room>(no_room::none);
		if (!room)
			return room.error();
		kept.full = *room;
		if (kept.full != no_room::none)
			return success{};
		result<success> done = execute(db, game_update(), game_row);
		kept.kept = done && db.changed_rows() == 1;
		if (kept.kept && !announced.empty())
			done = db.notify(change_channel, announced);
		return done && kept.kept ? execute(db, change_insert(), log_row) : done;
	});
	if (!ran)
		return ran.error();
	return kept;
}

result<bool> game_store::take_seat(const std::string &id, const std::string &invite_digest,
				   int seat, const std::string &token_digest, const game &after)
{
	bool taken = false;
	const auto ran = in_transaction(true, [&](sql_connection &db) -> result<success> {
		const result<sql_rows> rows = db.run(
			"SELECT seats FROM games WHERE id = $1 AND invite = $2 AND invite <> ''",
			{id, invite_digest});
		if (!rows || rows->empty())
			return rows ? result<success>(success{}) : rows.error();
		json seats = json::parse((*rows)[0][0], nullptr, false);
		const auto at = static_cast<std::size_t>(seat);
		if (!seats.is_array() || seat < 0 || at >= seats.size() || !seats[at].is_string() ||
		    !seats[at].get<std::string>().empty())
			return success{};
		seats[at] = token_digest;
		const result<success> done = execute(
			db,
			"UPDATE games SET seats = $1, invite = '', changed_ms = $4, players = $5"
			" WHERE id = $2 AND invite = $3",
			{seats.dump(), id, invite_digest, after.changed_ms,
			 saved_form(after)["players"].dump()});
		taken = done && db.changed_rows() == 1;
		return done;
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
	return in_transaction(false, [&](sql_connection &db) {
		return db.notify(presence_channel, announcement_payload({tag_, id, text}));
	});
}
