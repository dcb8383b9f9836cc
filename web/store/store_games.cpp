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
	const std::vector<sql_param> row = game_insert_params(g, key_digest);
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
		       (made.full != no_room::none || db.run(game_insert(), row, nullptr, w));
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
		return db.run("SELECT " + game_select_list() + " FROM games WHERE id = $1", {id},
			      &rows, w) &&
		       (rows.empty() ||
			db.run("SELECT " + change_select_list() +
				       " FROM changes WHERE game = $1 ORDER BY version",
			       {id}, &log, w));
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
		if (!db.run(game_update(), game_row, nullptr, w))
			return false;
		kept.kept = db.changed_rows() == 1;
		if (kept.kept && !announced.empty() && !db.notify(change_channel, announced, w))
			return false;
		return !kept.kept || db.run(change_insert(), log_row, nullptr, w);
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
