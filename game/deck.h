// A deck: the faces that the eight pairs of a game wear, read from a deck
// file (UTF-8 JSON) and checked as strictly wherever it is read, by the
// server, by the page through game.wasm and by the terminal game. A pair is
// one face that both its cards wear, or two faces, one a card: a word and
// its translation, a picture and its word. Every verdict still comes from
// the judge, which knows the pairs by their board positions alone.
#ifndef MEMORIA_GAME_DECK_H
#define MEMORIA_GAME_DECK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "deal.h"
#include "refusal.h"
#include "sizes.h"

inline constexpr int deck_version = 1;
inline constexpr std::size_t max_deck_mib = 4;
inline constexpr std::size_t max_deck_bytes = max_deck_mib * mib;
// Characters, as Unicode scalar values.
inline constexpr std::size_t max_deck_title = 60;
inline constexpr std::size_t max_face_text = 24;
inline constexpr std::size_t max_alt_text = 60;
inline constexpr std::size_t max_language_tag = 35;
inline constexpr std::size_t max_picture_kib = 256;
inline constexpr std::size_t max_picture_bytes = max_picture_kib * kib;
inline constexpr std::uint32_t max_picture_side = 1024;

struct deck_face {
	// A word, or what a picture shows in words (what a screen reader and
	// the terminal say for it).
	std::string text;
	// A picture, as its data: URL; empty for a word.
	std::string picture;
	// The word's own language tag, where it is not the deck's.
	std::string language;
};

struct deck {
	std::string title;
	std::string language;
	// Each pair's two faces; a pair of one face has it twice.
	std::array<std::array<deck_face, 2>, pair_count> pairs;
};

// The deck a deck file holds, or why it is refused, naming the pair (1 to
// 8) and the face (1 or 2) where the fault is.
result<deck, refusal> read_deck(const std::string &file);

// The face that the card at a board position wears, fixed by the deal: of
// its pair, the first face for the lower of the pair's two positions.
const deck_face &face_at(const deck &d, int position);

// The deck as a deck file holds it, each pair a list of its two faces:
// read_deck takes it back as it was.
nlohmann::json deck_form(const deck &d);

#endif
