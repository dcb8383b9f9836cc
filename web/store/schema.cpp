#include "schema.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "deck.h"
#include "digest.h"
#include "text.h"

using nlohmann::json;

namespace {

// The players as the first stores wrote them, one a line: "pairs level
// name"; none for a game alone from before players were kept. As JSON, in
// the game's saved form.
json players_from_lines(const std::string &text)
{
	json players = json::array();
	std::size_t at = 0;
	while (at < text.size()) {
		const std::size_t end = text.find('\n', at);
		const std::size_t first = text.find(' ', at);
		const std::size_t second =
			first == std::string::npos ? first : text.find(' ', first + 1);
		if (end == std::string::npos || second == std::string::npos || second > end)
			break;
		const std::string_view line(text.c_str() + at, end - at);
		players.push_back(
			{{"name", text.substr(second + 1, end - second - 1)},
			 {"computer",
			  number_in<int>(line.substr(first + 1 - at, second - first - 1))
				  .value_or(0)},
			 {"pairs", number_in<int>(line.substr(0, first - at)).value_or(0)}});
		at = end + 1;
	}
	if (players.empty())
		players.push_back({{"name", ""}, {"computer", 0}, {"pairs", 0}});
	return players;
}

// The seat tokens as the first stores wrote them, separated by commas.
json seats_from_commas(const std::string &text)
{
	json seats = json::array();
	if (text.empty())
		return seats;
	for (std::size_t at = 0;;) {
		const std::size_t comma = text.find(',', at);
		seats.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
		if (comma == std::string::npos)
			return seats;
		at = comma + 1;
	}
}

// Rewrites each game's players and seats, kept as text of their own until
// then, in the JSON of the game's saved form.
result<success> players_and_seats_as_json(sql_connection &db)
{
	const result<sql_rows> rows = db.run("SELECT id, players, seats FROM games", {});
	result<success> done = done_of(rows);
	for (std::size_t i = 0; done && i < rows->size(); ++i) {
		const sql_row &r = (*rows)[i];
		done = r.size() != 3
			       ? failure{"the store's games are not as step 2 left them"}
			       : execute(db,
					 "UPDATE games SET players = $2, seats = $3 WHERE id = $1",
					 {r[0], players_from_lines(r[1]).dump(),
					  seats_from_commas(r[2]).dump()});
	}
	return done;
}

// Keeps each game's seat tokens and invitation as their digests.
result<success> secrets_as_digests(sql_connection &db)
{
	const result<sql_rows> rows = db.run(
		"SELECT id, seats, invite FROM games WHERE seats <> '[]' OR invite <> ''", {});
	result<success> done = done_of(rows);
	for (std::size_t i = 0; done && i < rows->size(); ++i) {
		const sql_row &r = (*rows)[i];
		json seats = json::parse(r.size() == 3 ? r[1] : "", nullptr, false);
		if (!seats.is_array())
			seats = json::array();
		for (json &token : seats)
			token = secret_digest(token.is_string() ? token.get<std::string>() : "");
		done = r.size() != 3
			       ? failure{"the store's games are not as step 4 left them"}
			       : execute(db,
					 "UPDATE games SET seats = $1, invite = $2 WHERE id = $3",
					 {seats.dump(), secret_digest(r[2]), r[0]});
	}
	return done;
}

// Makes the server's secret, and lists each sent deck's title and language
// as its reader finds them (none for a deck that no longer passes its
// checks: it is read again when it is sent again).
result<success> secret_and_deck_titles(sql_connection &db)
{
	constexpr std::size_t server_secret_bytes = 32;
	const result<std::string> secret = new_secret(server_secret_bytes);
	if (!secret)
		return secret.error();
	const result<success> kept =
		execute(db, "INSERT INTO server_secret (secret) VALUES ($1)", {*secret});
	const result<sql_rows> decks =
		kept ? db.run("SELECT name, file FROM decks", {}) : kept.error();
	result<success> done = done_of(decks);
	for (std::size_t i = 0; done && i < decks->size(); ++i) {
		const sql_row &d = (*decks)[i];
		const auto read = read_deck(d.size() == 2 ? d[1] : "");
		if (read)
			done = execute(db,
				       "UPDATE decks SET title = $2, language = $3 WHERE name = $1",
				       {d[0], read->title, read->language});
	}
	return done;
}

// A step: its statements, then what SQL alone cannot say, if anything.
struct schema_step {
	std::vector<const char *> statements;
	result<success> (*convert)(sql_connection &db) = nullptr;
};

// Step n brings the store from version n - 1 to n. A step once released is
// never changed: a change to the tables is a new step.
const std::vector<schema_step> &steps()
{
	static const std::vector<schema_step> all = {
		{{
			"CREATE TABLE games ("
			" id TEXT PRIMARY KEY,"
			" owner TEXT NOT NULL,"
			" deal TEXT NOT NULL,"
			" made_ms BIGINT NOT NULL,"
			" changed_ms BIGINT NOT NULL,"
			" version BIGINT NOT NULL,"
			" moves BIGINT NOT NULL,"
			" pairs_left BIGINT NOT NULL,"
			" found BIGINT NOT NULL,"
			" pending BIGINT NOT NULL,"
			" finished BIGINT NOT NULL)",
			"CREATE INDEX games_open ON games (finished, changed_ms)",
			"CREATE INDEX games_open_of ON games (owner, finished, changed_ms)",
			"CREATE TABLE changes ("
			" game TEXT NOT NULL REFERENCES games (id),"
			" version BIGINT NOT NULL,"
			" made_ms BIGINT NOT NULL,"
			" first_place BIGINT NOT NULL,"
			" second_place BIGINT NOT NULL,"
			" verdict BIGINT NOT NULL,"
			" message TEXT NOT NULL,"
			" answer TEXT NOT NULL,"
			" PRIMARY KEY (game, version))",
		}},
		{{
			// The players, one a line: pairs, computer level (0 for a
			// person), name; empty for a game alone from before.
			"ALTER TABLE games ADD COLUMN players TEXT NOT NULL DEFAULT ''",
			"ALTER TABLE games ADD COLUMN turn BIGINT NOT NULL DEFAULT 0",
			"ALTER TABLE changes ADD COLUMN player BIGINT NOT NULL DEFAULT 0",
		}},
		{{
			// A game on several devices: each player's seat token,
			// comma-separated, and the invitation to the free seat.
			"ALTER TABLE games ADD COLUMN seats TEXT NOT NULL DEFAULT ''",
			"ALTER TABLE games ADD COLUMN invite TEXT NOT NULL DEFAULT ''",
			// Scores: whose browser, what kind of game, its time.
			"ALTER TABLE games ADD COLUMN browser TEXT NOT NULL DEFAULT ''",
			"ALTER TABLE games ADD COLUMN kind TEXT NOT NULL DEFAULT ''",
			"ALTER TABLE games ADD COLUMN started_ms BIGINT NOT NULL DEFAULT 0",
			"ALTER TABLE games ADD COLUMN paused_ms BIGINT NOT NULL DEFAULT 0",
			"ALTER TABLE games ADD COLUMN paused_since_ms BIGINT NOT NULL DEFAULT 0",
			"ALTER TABLE games ADD COLUMN won BIGINT NOT NULL DEFAULT 0",
			"CREATE INDEX games_of_browser ON games (browser, finished, kind)",
		}},
		{{
			 // The deal's seed, from which the computer's lapses are
			 // drawn: sixteen hexadecimal digits; empty for a game from
			 // before, which replays them from 0.
			 "ALTER TABLE games ADD COLUMN seed TEXT NOT NULL DEFAULT ''",
			 // What a change did: '' for cards, 'pause' or 'resume'.
			 "ALTER TABLE changes ADD COLUMN action TEXT NOT NULL DEFAULT ''",
			 // The deal, the players and the seats as JSON, in the game's
			 // saved form.
			 "UPDATE games SET deal = '[' || deal || ']'",
		 },
		 players_and_seats_as_json},
		{{}, secrets_as_digests},
		{{
			// The digest of the key a create was sent with, so that
			// its retry finds the game it made; empty for none.
			"ALTER TABLE games ADD COLUMN create_key TEXT NOT NULL DEFAULT ''",
			"CREATE INDEX games_by_key ON games (create_key)",
			// The open games of a browser, for its cap.
			"CREATE INDEX games_open_of_browser ON games (browser, finished, "
			"changed_ms)",
		}},
		{{
			// The deck a game plays with, by name; empty for the
			// built-in pictures of a game from before.
			"ALTER TABLE games ADD COLUMN deck TEXT NOT NULL DEFAULT ''",
			"CREATE INDEX games_by_deck ON games (deck)",
			// The decks sent by players, each by its digest's name,
			// counted in bytes against who sent it.
			"CREATE TABLE decks ("
			" name TEXT PRIMARY KEY,"
			" file TEXT NOT NULL,"
			" bytes BIGINT NOT NULL,"
			" owner TEXT NOT NULL,"
			" browser TEXT NOT NULL,"
			" made_ms BIGINT NOT NULL)",
			"CREATE INDEX decks_of_owner ON decks (owner)",
			"CREATE INDEX decks_of_browser ON decks (browser)",
		}},
		{{
			 // The server's own secret, from which a create's key is
			 // made its browser's alone; every server of the store
			 // shares it.
			 "CREATE TABLE server_secret (secret TEXT NOT NULL)",
			 // The keys of the games made before it were anyone's:
			 // forgotten (their seats' tokens still open their seats).
			 "UPDATE games SET create_key = ''",
			 // A sent deck's title and language, to answer its sending
			 // again without reading it again.
			 "ALTER TABLE decks ADD COLUMN title TEXT NOT NULL DEFAULT ''",
			 "ALTER TABLE decks ADD COLUMN language TEXT NOT NULL DEFAULT ''",
		 },
		 secret_and_deck_titles},
	};
	return all;
}

// The version the store is at, read within the step's transaction once no
// other server's step runs: 0 for a store that has none yet.
result<std::int64_t> version_held(sql_connection &db)
{
	result<success> made = db.lock_store();
	if (made)
		made = execute(
			db, "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)",
			{});
	const result<sql_rows> rows =
		made ? db.run("SELECT version FROM schema_version", {}) : made.error();
	if (!rows)
		return rows.error();
	if (rows->empty()) {
		const result<success> put =
			execute(db, "INSERT INTO schema_version (version) VALUES (0)", {});
		if (!put)
			return put.error();
		return 0;
	}
	const std::string &text = (*rows)[0].empty() ? "" : (*rows)[0][0];
	const std::optional<std::int64_t> read = number_in<std::int64_t>(text);
	if (!read)
		return failure{"the store's schema version is not a number: " + text};
	return *read;
}

// A step's statements, its conversion and the version it reaches.
result<success> apply_step(sql_connection &db, std::int64_t step)
{
	const schema_step &s = steps()[static_cast<std::size_t>(step - 1)];
	result<success> done = success{};
	for (const char *statement : s.statements)
		done = done ? execute(db, statement, {}) : done;
	if (done && s.convert != nullptr)
		done = s.convert(db);
	return done ? execute(db, "UPDATE schema_version SET version = $1", {step}) : done;
}

// One step, if the store still lacks it, in a transaction of its own: the
// version the store is at after it.
result<std::int64_t> run_step(sql_connection &db, std::int64_t step)
{
	if (const result<success> began = db.begin_writing(); !began)
		return began.error();
	result<std::int64_t> version = version_held(db);
	result<success> done = done_of(version);
	if (version && *version == step - 1) {
		done = apply_step(db, step);
		version = step;
	}
	if (!done) {
		db.rollback();
		return done.error();
	}
	if (const result<success> kept = db.commit(); !kept)
		return kept.error();
	return version;
}

} // namespace

std::int64_t latest_schema()
{
	return static_cast<std::int64_t>(steps().size());
}

result<std::int64_t> upgrade_schema(sql_connection &db, std::int64_t last)
{
	std::int64_t version = 0;
	for (std::int64_t step = 1; step <= last; ++step) {
		result<std::int64_t> ran = run_step(db, step);
		if (!ran)
			return ran;
		version = *ran;
	}
	if (version > latest_schema())
		return failure{"the store is at schema version " + std::to_string(version) +
			       ", newer than this program's " + std::to_string(latest_schema())};
	return version;
}
