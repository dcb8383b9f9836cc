// The computer opponent: it chooses its cards from what it remembers of the
// faces shown at the table, as a person would, and never looks at the deal.
// Its moves go to the judge like anyone's.
#ifndef MEMORIA_GAME_OPPONENT_H
#define MEMORIA_GAME_OPPONENT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "game.h"

struct seen_card {
	int place;
	int value;
};

struct opponent {
	computer_level level = computer_level::hard;
	std::vector<seen_card> memory; // the oldest first
	std::uint64_t random = 1;      // the state of its own generator
	std::size_t replayed = 0;      // how much of the game's log it has seen
	std::optional<int> flipped;    // a first card seen as it was turned
};

// The computer player at a seat, as it stands after every face the game's
// log has shown: its generator seeded by the deal's seed plus one plus its
// seat, and the log replayed in order. Every front end, replaying at any
// time, finds the same memory with the same lapses.
opponent remembered_by(const game &g, int seat);

// Brings an opponent of this game up to date with the changes logged since
// it last looked: what a front end that keeps one between moves calls, with
// the same result as remembered_by.
void catch_up(opponent &o, const game &g);

// The first card of its move: one of a pair it remembers, else one it has
// not seen, else any card still in play.
int choose_first(opponent &o, const game &g);

// The second card, once the first has been turned and shown to it: the
// first's
// partner if it remembers where that is, else a card it has not seen.
int choose_second(opponent &o, const game &g, int first);

#endif
