// The deck reader's parts: a deck file read field by field, each checked by
// its rule, with no look yet at how its faces compare with one another.
#ifndef MEMORIA_GAME_DECK_READER_H
#define MEMORIA_GAME_DECK_READER_H

#include <cstddef>
#include <string>

#include "deck.h"

// The deck a file holds, or the first fault in its fields.
result<deck, refusal> read_deck_fields(const std::string &file);

// A fault at a card of the deck: its pair and face, each from 0, named in
// its text and its parameters from 1.
refusal card_fault(std::size_t pair, std::size_t face, refusal why);

#endif
