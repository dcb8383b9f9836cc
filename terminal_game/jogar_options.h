// jogar's command line: what it plays with, read and checked.
#ifndef MEMORIA_TERMINAL_GAME_JOGAR_OPTIONS_H
#define MEMORIA_TERMINAL_GAME_JOGAR_OPTIONS_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "failure.h"
#include "game.h"

extern const char jogar_usage[];

struct jogar_options {
	std::filesystem::path dir;
	std::filesystem::path memoria;
	std::uint64_t seed = 0;
	bool seeded = false;
	int people = 1;
	std::vector<std::string> names;
	computer_level computer = computer_level::none;
	std::filesystem::path deck_file; // the cards' faces, if not their values
};

// The players: the people named or numbered, then the computer.
std::vector<player> players_of(const jogar_options &o);

// Reads the command line, or says what is wrong with it.
result<jogar_options> parse_jogar_options(int argc, char **argv);

#endif
