// Asking memoria to judge one move, as any front end would: the request goes
// into the connector file of the game's folder, memoria is started there
// without a shell, and its exit status, its console and the reply record are
// read back and checked.
#ifndef MEMORIA_JUDGE_CLIENT_EXCHANGE_H
#define MEMORIA_JUDGE_CLIENT_EXCHANGE_H

#include <chrono>
#include <filesystem>
#include <string>

#include "failure.h"
#include "reply.h"

// The file of the exchange, in the game's folder.
inline constexpr char connector_file[] = "conector.txt";

struct judge_setup {
	std::filesystem::path program;
	// How long a move may take before memoria is killed; zero for no limit.
	std::chrono::milliseconds deadline{0};
};

// The memoria installed with a front end: beside it, in a build and once
// installed alike.
std::filesystem::path installed_memoria(const std::filesystem::path &front_end_folder);

// Judges the move of the board positions first and second in dir. Fails
// when memoria cannot be started, fails (its stderr line is in the reason),
// gives a malformed reply (judge_failed), or runs past the deadline
// (judge_late).
result<judgement> ask_memoria(const judge_setup &judge, const std::filesystem::path &dir, int first,
			      int second);

#endif
