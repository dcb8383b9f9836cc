// What jogar's terminal can do: drawing in place on a screen of the game's
// own, colour, and an interruption (Ctrl-C) that leaves nothing of the game
// behind.
#ifndef MEMORIA_CALLER_TERMINAL_H
#define MEMORIA_CALLER_TERMINAL_H

#include <filesystem>
#include <string>

// True when both the player's input and jogar's output are a terminal that
// takes ANSI sequences (on Windows, once its console's virtual-terminal
// mode is on): the board is then drawn in place.
bool live_terminal();

// Colour, unless NO_COLOR is set to anything or the terminal is "dumb".
bool colour_wanted();

// Sets Ctrl-C (and a polite kill, or the terminal closing) to leave the
// game's screen, print the summary kept last, and remove the game's scratch
// folder, with its connector file, if it has one (empty for none), before
// jogar exits with status 130; and Ctrl-Z to leave the game's screen while
// jogar is stopped, and draw it again on `fg`. False when that cannot be
// set: a name too long to keep, or no handler taken.
bool handle_interruptions(const std::filesystem::path &scratch);

// The game is drawn on the terminal's alternate screen, as full-screen
// programs are, so that no scrollback keeps a card's face: entered here,
// left by leave_game_screen and by every interruption.
void enter_game_screen();
void leave_game_screen();

// Draws a whole frame on the game's screen, and keeps it to draw again
// after Ctrl-Z.
void draw_frame(const std::string &text);

// The summary that an interruption prints on the normal screen.
void keep_summary(const std::string &text);

#endif
