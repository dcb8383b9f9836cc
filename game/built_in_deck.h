// The built-in deck: the page's own eight drawings, which every game made
// before decks was played with. It is a deck like the installed ones, read,
// listed and served by the same code; only its faces are drawn by the page,
// which names them in the player's language.
#ifndef MEMORIA_GAME_BUILT_IN_DECK_H
#define MEMORIA_GAME_BUILT_IN_DECK_H

#include <string>

// Its deck file: each pair one face, the drawing's name in Portuguese.
const std::string &built_in_deck_file();

#endif
