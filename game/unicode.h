// Text as the game's rules read it: its characters (Unicode scalar values),
// the ones a name or a card may not hold, white space, and Unicode's simple
// case folding, so that two texts that read alike compare equal.
#ifndef MEMORIA_GAME_UNICODE_H
#define MEMORIA_GAME_UNICODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text.h"

// A control character (C0, DEL, C1), or one that reorders the text around
// it (the bidirectional marks, embeddings, overrides and isolates), which
// would let a text change how the texts beside it read.
bool forbidden_in_text(std::uint32_t c);

// Those characters, as ranges from first to last: what the page is told.
struct character_range {
	std::uint32_t first;
	std::uint32_t last;
};
inline constexpr character_range forbidden_ranges[] = {
	{0x00, 0x1F},     // C0
	{0x7F, 0x9F},     // DEL and C1
	{0x61C, 0x61C},   // the Arabic letter mark
	{0x200E, 0x200F}, // the left-to-right and right-to-left marks
	{0x202A, 0x202E}, // embeddings and overrides
	{0x2066, 0x2069}, // isolates
};

// Unicode's White_Space property.
bool is_white_space(std::uint32_t c);

// The character as simple case folding (CaseFolding.txt, its C and S
// entries) maps it: 'A' to 'a', 'Σ' and 'ς' to 'σ'.
std::uint32_t folded(std::uint32_t c);

#endif
