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

// Unicode's White_Space property.
bool is_white_space(std::uint32_t c);

// The character as simple case folding (CaseFolding.txt, its C and S
// entries) maps it: 'A' to 'a', 'Σ' and 'ς' to 'σ'.
std::uint32_t folded(std::uint32_t c);

#endif
