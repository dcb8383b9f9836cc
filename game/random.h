// The game's one generator, splitmix64: a small generator whose output is
// fixed by its seed alone, so that a deal and a computer's lapses come out
// the same on every platform and in every front end.
#ifndef MEMORIA_GAME_RANDOM_H
#define MEMORIA_GAME_RANDOM_H

#include <cstdint>

// splitmix64's increment (the golden ratio's), and its mixer's
// multipliers and shifts, as its author gives them.
inline constexpr std::uint64_t splitmix_increment = 0x9E3779B97F4A7C15ULL;
inline constexpr std::uint64_t splitmix_first = 0xBF58476D1CE4E5B9ULL;
inline constexpr std::uint64_t splitmix_second = 0x94D049BB133111EBULL;
inline constexpr int splitmix_shifts[] = {30, 27, 31};

inline std::uint64_t next_random(std::uint64_t &state)
{
	std::uint64_t z = (state += splitmix_increment);
	z = (z ^ (z >> splitmix_shifts[0])) * splitmix_first;
	z = (z ^ (z >> splitmix_shifts[1])) * splitmix_second;
	return z ^ (z >> splitmix_shifts[2]);
}

#endif
