// The game's one generator, splitmix64: a small generator whose output is
// fixed by its seed alone, so that a deal and a computer's lapses come out
// the same on every platform and in every front end.
#ifndef MEMORIA_GAME_RANDOM_H
#define MEMORIA_GAME_RANDOM_H

#include <cstdint>

inline std::uint64_t next_random(std::uint64_t &state)
{
	std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
	return z ^ (z >> 31);
}

#endif
