// The store of jogar-web on both back ends: a SQLite file, and a real
// PostgreSQL server that each test starts and removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "digest.h"
#include "engine.h"
#include "files.h"
#include "scratch.h"
#include "schema.h"
#include "store.h"
#include "subprocess.h"

namespace {

// The database of one test: a SQLite file in a scratch folder, or a
// PostgreSQL server of its own in one.
class store_place {
public:
	explicit store_place(bool postgresql) : postgresql_(postgresql)
	{
		if (!postgresql_) {
			where_ = (folder_.path() / "games.sqlite3").string();
			return;
		}
		const process_run run =
			expect_value(run_process({POSTGRESQL_SERVER,
						  {"start", folder_.path().string()},
						  folder_.path(),
						  {},
						  std::chrono::seconds(60),
						  4096}));
		EXPECT_EQ(run.status, 0) << run.err;
		where_ = run.out.substr(0, run.out.find('\n'));
	}
	~store_place()
	{
		if (postgresql_)
			(void)run_process({POSTGRESQL_SERVER,
					   {"stop", folder_.path().string()},
					   "/",
					   {},
					   std::chrono::seconds(60),
					   4096});
	}
	store_place(const store_place &) = delete;
	store_place &operator=(const store_place &) = delete;
	const std::string &where() const { return where_; }

private:
	bool postgresql_;
	scratch_folder folder_;
	std::string where_;
};

class store_test : public testing::TestWithParam<bool> {
protected:
	void SetUp() override
	{
		const auto opened = store.open(place.where());
		ASSERT_TRUE(opened) << opened.error().reason;
	}
	// A game changed last at `changed_ms`, begun then unless `begun` is false.
	static stored_game game(const std::string &id, const std::string &owner,
				std::int64_t changed_ms, int pairs_left = pair_count,
				bool begun = true)
	{
		stored_game g;
		g.play.id = id;
		g.owner = owner;
		g.play.made_ms = g.play.changed_ms = changed_ms;
		g.play.started_ms = begun ? changed_ms : 0;
		g.play.pairs_left = pairs_left;
		return g;
	}
	static constexpr std::int64_t roomy = 1000000;
	static constexpr store_caps room = {0, 0, 0, roomy, roomy, roomy, roomy, roomy};
	creation make(const stored_game &g, no_room expected = no_room::none,
		      store_caps caps = room, const std::string &key = "")
	{
		const result<creation> made = store.create(g, caps, key);
		EXPECT_TRUE(made) << made.error().reason;
		EXPECT_EQ(made ? made->full : no_room::none, expected) << g.play.id;
		return made ? *made : creation{};
	}
	stored_game load(const std::string &id)
	{
		const auto loaded = store.load(id);
		EXPECT_TRUE(loaded && *loaded) << id;
		return loaded && *loaded ? **loaded : stored_game{};
	}
	// Keeps the change that brings the game to its version.
	bool keep(const stored_game &after, logged_change c, const std::string &answer = "{}")
	{
		c.version = after.play.version - 1;
		const result<keeping> kept =
			store.keep_change(after, {c, "", answer}, std::nullopt);
		EXPECT_TRUE(kept) << kept.error().reason;
		return kept && kept->kept;
	}
	store_summary report()
	{
		const result<store_summary> r = store.summary();
		EXPECT_TRUE(r) << r.error().reason;
		return r ? *r : store_summary{};
	}
	store_place place{GetParam()};
	game_store store;
};

// A connection to the place's store with its schema brought up to `step`
// alone, as an older version left it, or why it cannot be.
sql_connected store_at_step(const store_place &place, std::int64_t step)
{
	sql_connected db = connect_sql(place.where());
	if (!db)
		return db;
	const result<std::int64_t> version = upgrade_schema(**db, step);
	if (!version)
		return version.error();
	return db;
}

TEST_P(store_test, schema_is_made_once_and_a_newer_one_is_refused)
{
	EXPECT_EQ(report().schema, latest_schema());
	game_store again;
	ASSERT_TRUE(again.open(place.where()));
	EXPECT_EQ(report().schema, latest_schema());
	sql_connected db = connect_sql(place.where());
	ASSERT_TRUE(db && execute(**db, "UPDATE schema_version SET version = 99", {}));
	game_store newer;
	const auto opened = newer.open(place.where());
	ASSERT_FALSE(opened);
	EXPECT_NE(opened.error().reason.find("newer"), std::string::npos) << opened.error().reason;
}

// The step that keys creates: the store's own secret made once, the keys
// of games made before forgotten, and each kept deck's title listed (none for
// one that its reader no longer takes, which is read again if sent again).
TEST_P(store_test, a_store_of_step_seven_gets_a_secret_forgets_its_keys_and_lists_its_decks)
{
	store_place older{GetParam()};
	sql_connected connected = store_at_step(older, 7);
	ASSERT_TRUE(connected) << connected.error().reason;
	sql_connection &db = **connected;
	std::string deck = R"({"memoria_deck": 1, "title": "Letras", "pairs": [)";
	for (const char *letter : {"a", "b", "c", "d", "e", "f", "g", "h"})
		deck += std::string(*letter == 'a' ? "" : ", ") + R"({"text": ")" + letter +
			R"("})";
	deck += "]}";
	for (const auto &[name, file] :
	     {std::pair<std::string, std::string>{"sha256-good", deck}, {"sha256-bad", "[]"}})
		expect_value(
			execute(db,
				"INSERT INTO decks (name, file, bytes, owner, browser, made_ms)"
				" VALUES ($1, $2, 1, 'a', '', 1)",
				{name, file}));
	expect_value(
		execute(db,
			"INSERT INTO games (id, owner, deal, made_ms, changed_ms, version, moves,"
			" pairs_left, found, pending, finished, create_key)"
			" VALUES ('keyed', 'a', '[]', 1, 1, 0, 0, 8, 0, -1, 0, 'k')",
			{}));
	game_store upgraded;
	ASSERT_TRUE(upgraded.open(older.where()));
	const result<std::string> secret = upgraded.server_secret();
	ASSERT_TRUE(secret) << secret.error().reason;
	EXPECT_EQ(secret->size(), 64U);
	game_store again;
	ASSERT_TRUE(again.open(older.where()));
	EXPECT_EQ(again.server_secret().value(), *secret);
	const auto good = upgraded.resend_deck("sha256-good", 2);
	ASSERT_TRUE(good && *good);
	EXPECT_EQ((*good)->title, "Letras");
	EXPECT_FALSE(upgraded.resend_deck("sha256-bad", 2).value().has_value());
	EXPECT_EQ(expect_value(db.run("SELECT create_key FROM games WHERE id = 'keyed'", {})),
		  (sql_rows{{""}}));
}

// A store written before this version, as its SQL (tests/data): every game
// reads back, moves on, and keeps its players, seats and deal.
TEST_P(store_test, a_store_of_the_version_before_is_upgraded_whole)
{
	store_place older{GetParam()};
	sql_connected connected = store_at_step(older, 3);
	ASSERT_TRUE(connected) << connected.error().reason;
	sql_connection &db = **connected;
	const std::string fixture = expect_value(read_file(STORE_FIXTURE));
	// After the comments, a statement ends with a line that ends ");"
	// (a name list spans lines).
	std::string statement;
	for (std::size_t at = 0; at < fixture.size();) {
		std::size_t end = fixture.find('\n', at);
		end = end == std::string::npos ? fixture.size() : end;
		const std::string line = fixture.substr(at, end - at);
		at = end + 1;
		if (statement.empty() && (line.empty() || line.rfind("--", 0) == 0))
			continue;
		statement += line;
		if (line.size() < 2 || line.compare(line.size() - 2, 2, ");") != 0) {
			statement += "\n";
			continue;
		}
		statement.pop_back();
		const result<success> ran = execute(db, statement, {});
		ASSERT_TRUE(ran) << ran.error().reason;
		statement.clear();
	}
	// The creator's seat token of the game on two devices, kept in the
	// clear before: only its digest is kept after.
	const sql_rows plain =
		expect_value(db.run("SELECT id, seats FROM games WHERE seats <> ''", {}));
	ASSERT_EQ(plain.size(), 1u);
	const std::string token = plain[0][1].substr(0, plain[0][1].find(','));
	game_store upgraded;
	const auto opened = upgraded.open(older.where());
	ASSERT_TRUE(opened) << opened.error().reason;
	const result<store_summary> r = upgraded.summary();
	ASSERT_TRUE(r);
	EXPECT_EQ(r->schema, latest_schema());
	EXPECT_GE(r->unfinished + r->finished, 4);
	const sql_rows ids = expect_value(db.run("SELECT id FROM games ORDER BY id", {}));
	int on_devices_seen = 0;
	int with_computer = 0;
	int played_on = 0;
	for (const sql_row &id : ids) {
		const auto loaded = upgraded.load(id[0]);
		ASSERT_TRUE(loaded) << id[0];
		ASSERT_TRUE(*loaded) << id[0];
		const stored_game &g = **loaded;
		EXPECT_EQ(static_cast<std::int64_t>(g.play.log.size()), g.play.version) << id[0];
		on_devices_seen += on_devices(g.play) && g.seats.size() == 2 && !g.seats[0].empty();
		with_computer += g.play.players.size() == 2 &&
				 g.play.players[1].computer != computer_level::none;
		if (finished(g.play) || on_devices(g.play) || computers_turn(g.play) ||
		    paused(g.play) || g.play.pending)
			continue;
		// A game alone plays on: its next card is kept at the next version.
		request flip;
		flip.what = action::flip;
		flip.first = static_cast<int>(
			std::find(g.play.found.begin(), g.play.found.end(), false) -
			g.play.found.begin());
		const outcome o = apply(g.play, flip);
		ASSERT_TRUE(o.change) << id[0];
		stored_game after = g;
		after.play = *o.after;
		const result<keeping> kept =
			upgraded.keep_change(after, {*o.change, "", "{}"}, std::nullopt);
		ASSERT_TRUE(kept && kept->kept) << id[0];
		const auto again = upgraded.load(id[0]);
		ASSERT_TRUE(again && *again);
		EXPECT_EQ((*again)->play.version, g.play.version + 1);
		EXPECT_EQ((*again)->play.pending, flip.first);
		++played_on;
	}
	EXPECT_GE(played_on, 1);
	EXPECT_EQ(on_devices_seen, 1);
	const auto devices = upgraded.load(plain[0][0]);
	ASSERT_TRUE(devices && *devices);
	EXPECT_EQ((*devices)->seats[0], secret_digest(token));
	EXPECT_TRUE(matches_digest(token, (*devices)->seats[0]));
	EXPECT_FALSE(matches_digest(token + "0", (*devices)->seats[0]));
	EXPECT_EQ(with_computer, 1);
}

TEST_P(store_test, a_change_is_kept_once_at_its_version_with_its_answer)
{
	stored_game g = game("g", "a", 1000);
	g.play.deal = deal_cards(7);
	g.play.players = {{"Ana Maria", computer_level::none, 0}, {"", computer_level::hard, 0}};
	make(g);
	stored_game after = g;
	after.play.version = 1;
	after.play.pending = 5;
	after.play.turn = 1;
	after.play.players[1].pairs = 3;
	after.play.changed_ms = 2000;
	EXPECT_TRUE(keep(after, {0, change_kind::cards, 1, 5, -1, -1}, "first"));
	// A second change from version 0 comes too late: nothing of it is kept.
	after.play.pending = 6;
	EXPECT_FALSE(keep(after, {0, change_kind::cards, 1, 6, -1, -1}, "second"));
	const stored_game now = load("g");
	EXPECT_EQ(now.play.version, 1);
	EXPECT_EQ(now.play.pending, 5);
	EXPECT_EQ(now.play.deal, g.play.deal);
	ASSERT_EQ(now.play.players.size(), 2u);
	EXPECT_EQ(now.play.players[0].name, "Ana Maria");
	EXPECT_EQ(now.play.players[1].computer, computer_level::hard);
	EXPECT_EQ(now.play.players[1].pairs, 3);
	EXPECT_EQ(now.play.turn, 1);
	ASSERT_EQ(now.play.log.size(), 1u);
	EXPECT_EQ(now.play.log[0].first, 5);
	EXPECT_EQ(now.play.log[0].player, 1);
	const auto answer = store.answer_at("g", 0);
	ASSERT_TRUE(answer && *answer);
	EXPECT_EQ(**answer, "first");
	EXPECT_EQ(report().changes, 1);
	const auto nothing = store.load("nothing");
	ASSERT_TRUE(nothing);
	EXPECT_FALSE(*nothing);
}

// Each cap in turn: a game takes room once begun, while unfinished and
// changed recently; games not begun wait, so many an address.
TEST_P(store_test, begun_games_take_room_per_browser_address_and_store)
{
	// Open since 10000: 5 in the store, 2 a browser, 1 with no browser's
	// ID, 3 an address; 2 not begun an address.
	const store_caps caps{10000, 10000, 0, 5, 2, 1, 3, 2};
	const struct {
		const char *id;
		const char *owner;
		const char *browser;
		std::int64_t changed_ms;
		bool begun;
		int pairs_left;
		no_room expected;
	} cases[] = {
		{"old", "a", "x", 5000, true, pair_count, no_room::none},
		{"done", "a", "x", 20000, true, 0, no_room::none},
		{"w1", "a", "x", 20000, false, pair_count, no_room::none},
		{"w2", "a", "x", 20000, false, pair_count, no_room::none},
		{"w3", "a", "y", 20000, false, pair_count, no_room::waiting},
		{"w4", "b", "y", 20000, false, pair_count, no_room::none},
		{"a1", "a", "x", 20000, true, pair_count, no_room::none},
		{"a2", "a", "x", 20000, true, pair_count, no_room::none},
		{"a3", "a", "x", 20000, true, pair_count, no_room::browser},
		{"a4", "a", "y", 20000, true, pair_count, no_room::none},
		{"a5", "a", "z", 20000, true, pair_count, no_room::address},
		{"b1", "b", "", 20000, true, pair_count, no_room::none},
		{"b2", "b", "", 20000, true, pair_count, no_room::browser},
		{"c1", "c", "v", 20000, true, pair_count, no_room::none},
		{"c2", "c", "v", 20000, true, pair_count, no_room::store},
	};
	for (const auto &c : cases) {
		stored_game g = game(c.id, c.owner, c.changed_ms, c.pairs_left, c.begun);
		g.browser = c.browser;
		make(g, c.expected, caps);
	}
	EXPECT_EQ(report().unfinished, 9);
	// The first card of a game that waited finds the store full: not kept.
	stored_game begun = game("w4", "b", 30000);
	begun.browser = "y";
	begun.play.version = 1;
	const result<keeping> kept =
		store.keep_change(begun, {{0, change_kind::cards, 0, 1, -1, -1}, "", "{}"}, caps);
	ASSERT_TRUE(kept) << kept.error().reason;
	EXPECT_FALSE(kept->kept);
	EXPECT_EQ(kept->full, no_room::store);
	EXPECT_EQ(load("w4").play.version, 0);
}

TEST_P(store_test, a_create_repeated_with_its_key_finds_the_game_it_made)
{
	EXPECT_TRUE(make(game("first", "a", 100), no_room::none, room, "key").made_before.empty());
	EXPECT_EQ(make(game("second", "b", 100), no_room::none, room, "key").made_before, "first");
	EXPECT_TRUE(
		make(game("third", "a", 100), no_room::none, room, "other").made_before.empty());
	EXPECT_EQ(report().unfinished, 2);
}

TEST_P(store_test, tidying_removes_old_games_with_their_logs_in_batches)
{
	for (int i = 0; i < 25; ++i) {
		make(game("old-finished-" + std::to_string(i), "a", 100, 0));
		make(game("old-unfinished-" + std::to_string(i), "a", 100));
	}
	make(game("recent-finished", "a", 5000, 0));
	make(game("recent-unfinished", "a", 900));
	// Not begun: waited too long; on two devices, invited or both seated,
	// within its day, or past it and followed by a socket; recent.
	make(game("waited", "a", 100, pair_count, false));
	stored_game invited = game("invited", "a", 100, pair_count, false);
	invited.invite = "digest";
	invited.seats = {"one", ""};
	make(invited);
	stored_game seated = game("seated", "a", 100, pair_count, false);
	seated.seats = {"one", "two"};
	make(seated);
	stored_game followed = game("followed", "a", 10, pair_count, false);
	followed.seats = seated.seats;
	make(followed);
	ASSERT_TRUE(store.keep_followed({"followed", "waited"}, 60));
	make(game("waiting", "a", 900, pair_count, false));
	stored_game g = game("old-unfinished-0", "a", 100);
	g.play.version = 1;
	ASSERT_TRUE(keep(g, {0, change_kind::cards, 0, 1, -1, -1}));
	std::vector<std::size_t> batches;
	for (std::size_t removed = 20; removed == 20;) {
		const result<std::vector<std::string>> tidied =
			store.tidy({1000, 500, 800, 50}, 20);
		ASSERT_TRUE(tidied) << tidied.error().reason;
		removed = tidied->size();
		batches.push_back(removed);
	}
	EXPECT_EQ(batches, (std::vector<std::size_t>{20, 20, 11}));
	EXPECT_EQ(report().finished, 1);
	EXPECT_EQ(report().unfinished, 5);
	EXPECT_EQ(report().changes, 0);
}

// A sent deck counts its bytes once against who sent it and in all, is found
// again by its name with its title, a game may name it only while it is
// kept, and it goes once no game plays with it.
TEST_P(store_test, sent_decks_are_capped_named_while_kept_and_tidied_after_their_games)
{
	const auto sent = [&](const std::string &name, std::size_t bytes, const std::string &owner,
			      const std::string &browser, std::int64_t made_ms) {
		const sent_deck d{name, std::string(bytes, 'x'), owner, browser, made_ms, name,
				  "pt"};
		const result<no_room> asked = store.deck_room(d, {100, 60, 150});
		const result<no_room> kept = store.keep_deck(d, {100, 60, 150});
		// What the store says before the deck is read is what it does.
		EXPECT_TRUE(asked && kept && *asked == *kept) << name;
		EXPECT_TRUE(kept) << kept.error().reason;
		return kept ? *kept : no_room::store;
	};
	EXPECT_EQ(sent("sha256-a", 50, "a", "x", 100), no_room::none);
	// The same deck again is found, not kept again.
	EXPECT_TRUE(store.resend_deck("sha256-a", 200).value().has_value());
	EXPECT_EQ(sent("sha256-b", 20, "a", "y", 100), no_room::none);
	EXPECT_EQ(sent("sha256-c", 20, "a", "x", 100), no_room::browser);
	EXPECT_EQ(sent("sha256-d", 40, "a", "", 100), no_room::address);
	EXPECT_EQ(sent("sha256-e", 40, "b", "", 100), no_room::none);
	EXPECT_EQ(sent("sha256-f", 50, "c", "", 100), no_room::store);
	const auto again = store.resend_deck("sha256-b", 100);
	ASSERT_TRUE(again) << again.error().reason;
	ASSERT_TRUE(again->has_value());
	EXPECT_EQ((*again)->title, "sha256-b");
	EXPECT_FALSE(store.resend_deck("sha256-f", 100).value().has_value());
	stored_game playing = game("with-a", "a", 100);
	playing.play.deck = "sha256-a";
	EXPECT_FALSE(make(playing).no_deck);
	stored_game missing = game("with-z", "a", 100);
	missing.play.deck = "sha256-z";
	EXPECT_TRUE(make(missing).no_deck);
	EXPECT_FALSE(store.load("with-z").value().has_value());
	EXPECT_EQ(load("with-a").play.deck, "sha256-a");
	// An hour on: b and e go, a stays while its game does.
	ASSERT_TRUE(store.tidy({0, 0, 0, 0, 1000}, 20));
	for (const char *name : {"sha256-a", "sha256-b", "sha256-e"}) {
		const auto file = store.load_deck(name);
		ASSERT_TRUE(file) << file.error().reason;
		EXPECT_EQ(file->has_value(), std::string(name) == "sha256-a") << name;
	}
	ASSERT_TRUE(store.tidy({1000, 1000, 1000, 1000, 1000}, 20));
	EXPECT_FALSE(store.load_deck("sha256-a").value().has_value());
}

// Two servers on one store, each with its own connections, racing to keep
// the same changes: each version of each game is kept exactly once.
TEST_P(store_test, two_servers_racing_keep_each_change_once)
{
	game_store other;
	ASSERT_TRUE(other.open(place.where()));
	constexpr int games = 10;
	constexpr int changes = 20;
	for (int i = 0; i < games; ++i)
		make(game("race-" + std::to_string(i), "a", 100));
	int kept_by[2] = {0, 0};
	auto racer = [&](game_store *s, int &kept_count) {
		for (int v = 0; v < changes; ++v) {
			for (int i = 0; i < games; ++i) {
				stored_game g = game("race-" + std::to_string(i), "a", 100);
				g.play.version = v + 1;
				const result<keeping> kept = s->keep_change(
					g, {{v, change_kind::cards, 0, 0, -1, -1}, "", "{}"},
					std::nullopt);
				kept_count += kept && kept->kept;
			}
		}
	};
	std::thread one(racer, &store, std::ref(kept_by[0]));
	std::thread two(racer, &other, std::ref(kept_by[1]));
	one.join();
	two.join();
	EXPECT_EQ(kept_by[0] + kept_by[1], games * changes);
	EXPECT_EQ(report().changes, games * changes);
}

INSTANTIATE_TEST_SUITE_P(backends, store_test, testing::Values(false, true),
			 [](const testing::TestParamInfo<bool> &backend) {
				 return backend.param ? "postgresql" : "sqlite";
			 });

} // namespace
