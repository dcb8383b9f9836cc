// Where jogar-web keeps its games: each game's deal and state, and the log
// of its changes (a card turned, a move judged, a pause begun or ended),
// each with the answer that was given for it. A change is kept only if the
// game is still at the version it was made from, so two servers, or two
// tabs, never count one move twice or lose one. Any number of servers may
// share one store.
#ifndef MEMORIA_WEB_STORE_STORE_H
#define MEMORIA_WEB_STORE_STORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "game.h"
#include "sql.h"

// A game as the server keeps it: the table's state, its log included, and
// what only the server knows of it.
struct stored_game {
	game play;
	std::string owner; // the address of the client that made it
	// For a game on several devices, the digest of each player's seat
	// token (digest.h), empty while the seat is free; none for a game on
	// one screen.
	std::vector<std::string> seats;
	std::string invite; // the digest of the link's invitation to the free seat, until taken
	// For scores, and its cap: the browser that made it.
	std::string browser;
};

// A browser's bests in one kind of game, over its finished games.
struct best_scores {
	std::string kind;
	std::int64_t games = 0;
	std::int64_t fewest_moves = 0;
	std::int64_t shortest_ms = 0;
	std::int64_t wins = 0; // against the computer: games the person won alone
};

// A change to keep: what the log keeps of it, the judge's message for a
// move (in UTF-8), and what was answered, to answer a retry alike.
struct kept_change {
	logged_change change;
	std::string message;
	std::string answer;
};

// How many games may be open. A game takes room from its first turned card,
// while it is unfinished and was changed since `open_since_ms`: in the
// store, for its browser (or, made with no browser's ID, among such games
// of its address) and for its address. A game not begun takes none, and
// waits while it was changed since `waiting_since_ms` (made since
// `invited_since_ms` with its invitation open); so many may wait from one
// address.
struct store_caps {
	std::int64_t open_since_ms = 0;
	std::int64_t waiting_since_ms = 0;
	std::int64_t invited_since_ms = 0;
	std::int64_t max_games = 0;
	std::int64_t per_browser = 0;
	std::int64_t without_browser = 0;
	std::int64_t per_address = 0;
	std::int64_t waiting_per_address = 0;
};

// When games are past keeping: finished before `finished_before_ms`;
// begun, unfinished and unchanged since `idle_before_ms`; not begun and
// waiting no longer (store_caps' `waiting_since_ms` and `invited_since_ms`).
struct store_horizon {
	std::int64_t finished_before_ms = 0;
	std::int64_t idle_before_ms = 0;
	std::int64_t waiting_since_ms = 0;
	std::int64_t invited_since_ms = 0;
	// Sent decks made before it that no game plays with.
	std::int64_t decks_before_ms = 0;
};

// Which cap a game would pass, if any.
enum class no_room { none, store, browser, address, waiting };

// A create's outcome: the cap that refused it, or, for a create repeated
// with its key, the game the first one made; or the deck it names was sent
// to the store and is no longer kept.
struct creation {
	no_room full = no_room::none;
	std::string made_before;
	bool no_deck = false;
};

// A deck sent by a player is kept by the digest of its file, named
// "sha256-" and the digest in hexadecimal.
inline constexpr char sent_deck_prefix[] = "sha256-";

// How many bytes of sent decks the store keeps, for an address, for a
// browser and in all; a deck is counted once, for who sent it first.
struct deck_caps {
	std::int64_t per_address = 0;
	std::int64_t per_browser = 0;
	std::int64_t total = 0;
};

// A sent deck and who sent it, with what its list says of it.
struct sent_deck {
	std::string name;
	std::string file;
	std::string owner;
	std::string browser;
	std::int64_t made_ms = 0;
	std::string title;
	std::string language;
};

// A change's: kept, or not, because the game left its version or because
// its first card would pass a cap.
struct keeping {
	bool kept = false;
	no_room full = no_room::none;
};

struct store_summary {
	std::int64_t schema = 0;
	std::int64_t unfinished = 0;
	std::int64_t finished = 0;
	std::int64_t changes = 0;
};

class game_store {
public:
	// Opens the store that `where` names (see connect_sql) and brings its
	// schema up to date.
	result<success> open(const std::string &where);

	// Makes the game, unless a cap refuses it or a game was made before
	// with the same key (the digest of the client's, empty for none).
	result<creation> create(const stored_game &g, const store_caps &caps,
				const std::string &key_digest);
	// The game, with its log; nothing when there is no such game.
	result<std::optional<stored_game>> load(const std::string &id);
	// The answer given for the change made at a version, if there is one.
	result<std::optional<std::string>> answer_at(const std::string &id, std::int64_t version);
	// Keeps the change and the game as it leaves it in one transaction,
	// unless the game has left the version the change was made at, or, for
	// a change that begins the game (`begins` holds the caps then), a cap
	// would be passed: then nothing is written.
	result<keeping> keep_change(const stored_game &after, const kept_change &c,
				    const std::optional<store_caps> &begins);
	// Gives the seat that the invitation holds the token, each by its
	// digest, once: false when the invitation was used already. The game
	// keeps its players as `after` has them (the seat's name), and counts
	// as changed then, so that one not yet begun waits on.
	result<bool> take_seat(const std::string &id, const std::string &invite_digest, int seat,
			       const std::string &token_digest, const game &after);
	result<std::vector<best_scores>> bests(const std::string &browser);
	// Which cap a sent deck's bytes would pass, if any (no_room::store for
	// the total): asked before the deck is read, so that a sender past its
	// caps costs no reading.
	result<no_room> deck_room(const sent_deck &d, const deck_caps &caps);
	// The deck kept under its name, its title and language, counted as sent
	// anew (for its hour without a game); nothing when none is kept.
	result<std::optional<sent_deck>> resend_deck(const std::string &name, std::int64_t now_ms);
	// Keeps a sent deck, unless its bytes would pass a cap (then which);
	// one kept already counts as sent anew, for its hour without a game.
	result<no_room> keep_deck(const sent_deck &d, const deck_caps &caps);
	// A sent deck's file; nothing when it is not kept.
	result<std::optional<std::string>> load_deck(const std::string &name);
	// Whether a sent deck is kept, its file left unread.
	result<bool> has_deck(const std::string &name);
	result<store_summary> summary();
	// The server's own secret, made with the store: every server on the
	// store has the same one.
	result<std::string> server_secret();
	// Whether the store answers a statement, within the thread's deadline.
	result<success> ping();
	// Each kept change is announced to the listening servers (listener.h)
	// as "TAG\nGAME\nANSWER", so that a server knows its own.
	void announce_as(std::string tag) { tag_ = std::move(tag); }
	// Tells the listening servers what is not a change, "TAG\nGAME\nTEXT" on
	// a channel of its own: who is at the table.
	result<success> announce(const std::string &id, const std::string &text);
	// Removes up to `batch` games, with their logs, past their keeping, and
	// the sent decks that no game plays with (see store_horizon); names the
	// games removed.
	result<std::vector<std::string>> tidy(const store_horizon &past, int batch);
	// Marks the games not begun that sockets follow as changed at `now_ms`,
	// so that they wait while their players are there.
	result<success> keep_followed(const std::vector<std::string> &ids, std::int64_t now_ms);

private:
	using work = std::function<result<success>(sql_connection &)>;
	// Runs work in one transaction on a connection of the pool, rolled back
	// when it fails. A kept connection found broken (its server restarted)
	// drops the pool, and the work runs once more on a fresh one: every
	// change is written only at the version it was made from, so running
	// it again never counts it twice.
	result<success> in_transaction(bool writing, const work &body);
	// The same for work that gives a value: the value of its last run.
	template <typename T, typename Work>
	result<T> transaction(bool writing, Work body)
	{
		std::optional<T> value;
		const result<success> ran =
			in_transaction(writing, [&](sql_connection &db) -> result<success> {
				result<T> got = body(db);
				if (!got)
					return got.error();
				value = std::move(*got);
				return success{};
			});
		if (!ran)
			return ran.error();
		return std::move(*value);
	}
	// One attempt of the work, on db or, without one, a fresh connection.
	result<success> connected(std::unique_ptr<sql_connection> &db, bool writing,
				  const work &body);
	// Runs one statement that only reads, in a transaction of its own.
	result<sql_rows> read(const std::string &statement, const std::vector<sql_param> &params);

	std::string where_;
	std::string tag_;
	bool one_statement_changes_ = false; // as the database's connection says, at open
	std::mutex lock_;                    // guards the connections' count and the idle ones
	std::vector<std::unique_ptr<sql_connection>> idle_;
	std::size_t in_use_ = 0;
	void measure_pool() const; // under lock_
};

#endif
