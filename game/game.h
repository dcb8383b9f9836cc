// One game of pair-matching, whoever shows it: the deal, the cards found,
// the players and their pairs, whose turn it is, the card face up, the
// pauses and the log of its changes. A player who finds a pair plays again;
// a miss passes the turn. The verdict of every move comes from the judge:
// the game only counts it.
//
// This is plain data that every front end reads; only the engine
// (engine.h) changes it, so that the rules live in one place.
#ifndef MEMORIA_GAME_GAME_H
#define MEMORIA_GAME_GAME_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deal.h"

inline constexpr int max_players = 4;
// A name is 1 to this many bytes of UTF-8 text, with no control character
// and none that reorders the text around it.
inline constexpr std::size_t max_name_bytes = 40;
bool is_player_name(const std::string &name);
// A game on two devices has a seat for each of its two people.
inline constexpr int device_seats = 2;

// How a computer player remembers: the last two cards it saw; the last six,
// now and then forgetting one; every card.
enum class computer_level { none, easy, medium, hard };
inline constexpr int level_count = 4; // none and the three levels

// The deck a game is played with, by name: the page's own eight pictures,
// which every game made before decks were played with, unless it names
// another. A name is 1 to 71 lower-case letters, digits and '-': an
// installed deck's, or "sha256-" and the digest of a deck sent to a server.
inline constexpr char built_in_deck[] = "pictures";
inline constexpr std::size_t max_deck_name = 71;
bool is_deck_name(const std::string &name);
// An installed deck's name is shorter, leaving "sha256-" and a digest to
// the decks sent.
inline constexpr std::size_t max_installed_deck_name = 40;

struct player {
	std::string name;
	computer_level computer = computer_level::none; // none for a person
	int pairs = 0;
};

// What a change did: cards shown (a move's first card, its second with the
// verdict, or both at once), or a pause begun or ended.
enum class change_kind { cards, pause, resume };

// A change as the log keeps it: made at `version` by the player whose turn
// it was. For cards, `first` alone when a move's first card was turned;
// both with the verdict when the move was judged.
struct logged_change {
	std::int64_t version = 0;
	change_kind kind = change_kind::cards;
	int player = 0;
	int first = -1;
	int second = -1;
	int verdict = -1;
};

struct game {
	std::string id;
	// The deal's seed; the computer's lapses are drawn from it too.
	std::uint64_t seed = 0;
	std::string deck = built_in_deck;
	card_deal deal = unshuffled_deal();
	std::array<bool, card_count> found{};
	std::vector<player> players{player{}};
	int turn = 0;               // the player whose move it is
	std::optional<int> pending; // the first card of the move under way, face up
	int moves = 0;
	int pairs_left = pair_count;
	// On two devices: which seats are taken. Empty for a game at one screen.
	std::vector<bool> seated;
	std::int64_t version = 0;         // how many changes it has seen
	std::int64_t made_ms = 0;         // Unix time, in milliseconds
	std::int64_t changed_ms = 0;      // of the last change
	std::int64_t started_ms = 0;      // when its first card was turned, or 0
	std::int64_t paused_ms = 0;       // the total of its pauses
	std::int64_t paused_since_ms = 0; // while paused, when the pause began
	std::vector<logged_change> log;   // the oldest first
};

// The value on the card at a place, by the game's deal.
int value_at(const game &g, int place);
// Which of its pair's two faces the card at a place wears, 0 or 1, fixed by
// the deal: the first for the lower of the pair's two board positions.
int face_of(const game &g, int place);

bool finished(const game &g);
bool on_devices(const game &g);
bool paused(const game &g);
bool computers_turn(const game &g);

// The players holding the most pairs: one is the winner, more share a draw.
std::vector<int> leaders(const game &g);

// Its time: from the first card turned to the last change (or to now, while
// it is played), less the pauses.
std::int64_t playing_ms(const game &g, std::int64_t now_ms);

// The kind of game that bests are kept for: "alone", or one person against
// one computer player (its level's name); empty for the others.
std::string kind_of(const game &g);

// Unix time in milliseconds: the clock that a front end hands the engine
// with each request (and a store shares between its servers).
std::int64_t unix_ms();
// Runs that clock ahead by `ms`: a test's way to see what a day does to the
// games kept. Called at start, before any thread asks the time.
void set_clock_ahead(std::int64_t ms);

// A level by its name ("easy", "medium", "hard"), and back.
std::optional<computer_level> level_named(const std::string &name);
const char *level_name(computer_level level);

#endif
