// The game as jogar's text: a move as the player types it, the board, the
// scores and the end.
#ifndef MEMORIA_CALLER_BOARD_TEXT_H
#define MEMORIA_CALLER_BOARD_TEXT_H

#include <string>

#include "deck.h"
#include "failure.h"
#include "engine.h"
#include "game.h"

// Reads a move typed by the player: two places, each A1 to D4 or a board
// position 0 to 15, as the engine's request for that move; or a short
// reason to show before asking again. Whether the game allows the move is
// the engine's to say.
result<request> read_entry(const std::string &line);

// The board as a 4 by 4 grid, one row a line: a card face down shows its
// place in brackets, a found card its value, and the two cards of the
// current move (if any, else -1) their values in parentheses. With a deck,
// a card shows its face's words whole (a picture's alt).
std::string draw_board(const game &g, int up_first, int up_second, const deck *cards = nullptr);

// What the card at a place shows: its face's words, or its value.
std::string face_words(const game &g, int place, const deck *cards);

// A place as the players name it: its row letter and column number, "B2".
std::string place_name(int place);

// What a board drawn in place shows beside the found cards: the two cards
// of a move (-1 for none), whether they missed, and whether in colour.
struct table_shown {
	int first = -1;
	int second = -1;
	bool missed = false;
	bool colour = false;
	const deck *cards = nullptr; // the faces, if not the values
};

// The board as a terminal game draws it in place: a card face down shows
// its place ("[ B2 ]"), a card up its value ("(  5 )"), a found card its
// value alone; in colour, the two cards of a miss are red. With a deck each
// card is a cell wide enough for a face's 16 characters (four fit across 80
// columns), a longer face cut with an ellipsis.

std::string draw_table(const game &g, const table_shown &shown);

// The name of the player whose turn it is.
const std::string &name_of_turn(const game &g);
// "pairs: Ana 3, Bia 2", a line.
std::string scores(const game &g);
// How many moves found every pair, and who won or drew.
std::string ending(const game &g);
// What stays on the terminal's own screen once a game is over or left.
std::string summary_of(const game &g);

#endif
