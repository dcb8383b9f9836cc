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
// address have room for one more open game; the cap that has none.
result<no_room> room_to_begin(sql_connection &db, const stored_game &g, const store_caps &caps)
{
	const std::string open = "SELECT COUNT(*) FROM games"
				 " WHERE finished = 0 AND started_ms <> 0 AND changed_ms >= $1";
	const bool named = !g.browser.empty();
	return first_full(
		db,
		{{open, {caps.open_since_ms}, caps.max_games, no_room::store},
		 {open + " AND owner = $2",
		  {caps.open_since_ms, g.owner},
		  caps.per_address,
		  no_room::address},
		 {named ? open + " AND browser = $2" : open + " AND owner = $2 AND browser = ''",
		  {caps.open_since_ms, named ? g.browser : g.owner},
		  named ? caps.per_browser : caps.without_browser,
		  no_room::browser}},
		1);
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

namespace {

// What the store says of a game about to be made, before its room is
// counted: a game made before with the same key, too many waiting from its
// address, or its sent deck gone.
result<creation> checked_create(sql_connection &db, const stored_game &g, const store_caps &caps,
				const std::string &key_digest)
{
	creation made;
	const result<sql_rows> before =
		key_digest.empty()
			? sql_rows{}
			: db.run("SELECT id FROM games WHERE create_key = $1", {key_digest});
	if (!before)
		return before.error();
	if (!before->empty() && !(*before)[0].empty()) {
		made.made_before = (*before)[0][0];
		return made;
	}
	const result<no_room> waiting =
		g.play.started_ms != 0
			? result<no_room>(no_room::none)
			: first_full(db,
				     {{"SELECT COUNT(*) FROM games WHERE owner = $1 AND" +
					       std::string(waiting_game),
				       {g.owner, caps.waiting_since_ms, caps.invited_since_ms},
				       caps.waiting_per_address,
				       no_room::waiting}},
				     1);
	if (!waiting)
		return waiting.error();
	made.full = *waiting;
	if (made.full != no_room::none || g.play.deck.rfind(sent_deck_prefix, 0) != 0)
		return made;
	const result<sql_rows> deck = db.run("SELECT 1 FROM decks WHERE name = $1", {g.play.deck});
	if (!deck)
		return deck.error();
	made.no_deck = deck->empty();
	return made;
}

} // namespace

result<creation> game_store::create(const stored_game &g, const store_caps &caps,
				    const std::string &key_digest)
{
	const std::vector<sql_param> row = game_insert_params(g, key_digest);
	return transaction<creation>(true, [&](sql_connection &db) -> result<creation> {
		const result<success> locked = db.lock_store();
		result<creation> made =
			locked ? checked_create(db, g, caps, key_digest) : locked.error();
		if (!made || !made->made_before.empty() || made->full != no_room::none ||
		    made->no_deck)
			return made;
		const result<no_room> room = room_to_begin(db, g, caps);
		if (!room)
			return room.error();
		made->full = *room;
		if (made->full != no_room::none)
			return made;
		return value_after(execute(db, game_insert(), row), *made);
	});
}

result<std::optional<stored_game>> game_store::load(const std::string &id)
{
	// Its row and its log's, read in one transaction.
	using rows_and_log = std::pair<sql_rows, sql_rows>;
	const result<rows_and_log> got = transaction<
		rows_and_log>(false, [&](sql_connection &db) -> result<rows_and_log> {
		result<sql_rows> rows =
			db.run("SELECT " + game_select_list() + " FROM games WHERE id = $1", {id});
		result<sql_rows> log =
			!rows || rows->empty()
				? rows
				: db.run("SELECT " + change_select_list() +
						 " FROM changes WHERE game = $1 ORDER BY version",
					 {id});
		if (!log)
			return log.error();
		return rows_and_log(std::move(*rows), std::move(*log));
	});
	if (!got)
		return got.error();
	if (got->first.empty())
		return std::optional<stored_game>();
	result<stored_game> g = game_from_rows(id, got->first[0], got->second);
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
	if (!begins && one_statement_changes_) {
		std::vector<sql_param> params = game_row;
		params.insert(params.end(), log_row.begin(), log_row.end());
		params.emplace_back(std::string(change_channel));
		params.emplace_back(announced);
		return transaction<keeping>(false, [&](sql_connection &db) -> result<keeping> {
			const result<sql_rows> counted = db.run(change_in_one(), params);
			if (!counted)
				return counted.error();
			return keeping{!counted->empty() && (*counted)[0][0] == "1", no_room::none};
		});
	}
	return transaction<keeping>(true, [&](sql_connection &db) -> result<keeping> {
		// Its room is counted as the other games stand when it is kept.
		const result<no_room> room =
			begins ? lock_room(db, after, *begins) : result<no_room>(no_room::none);
		if (!room)
			return room.error();
		keeping kept{false, *room};
		if (kept.full != no_room::none)
			return kept;
		result<success> done = execute(db, game_update(), game_row);
		kept.kept = done && db.changed_rows() == 1;
		if (kept.kept && !announced.empty())
			done = db.notify(change_channel, announced);
		if (done && kept.kept)
			done = execute(db, change_insert(), log_row);
		return value_after(done, kept);
	});
}

result<bool> game_store::take_seat(const std::string &id, const std::string &invite_digest,
				   int seat, const std::string &token_digest, const game &after)
{
	return transaction<bool>(true, [&](sql_connection &db) -> result<bool> {
		const result<sql_rows> rows = db.run(
			"SELECT seats FROM games WHERE id = $1 AND invite = $2 AND invite <> ''",
			{id, invite_digest});
		if (!rows || rows->empty())
			return value_after(done_of(rows), false);
		json seats = json::parse((*rows)[0][0], nullptr, false);
		const auto at = static_cast<std::size_t>(seat);
		if (!seats.is_array() || seat < 0 || at >= seats.size() || !seats[at].is_string() ||
		    !seats[at].get<std::string>().empty())
			return false;
		seats[at] = token_digest;
		const result<success> done = execute(
			db,
			"UPDATE games SET seats = $1, invite = '', changed_ms = $4, players = $5"
			" WHERE id = $2 AND invite = $3",
			{seats.dump(), id, invite_digest, after.changed_ms,
			 saved_form(after)["players"].dump()});
		return value_after(done, db.changed_rows() == 1);
	});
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
