/*
 * Keeps the program name in a function-local static that command_line_status sets and report
 * reads, so a report made before that call has an empty name.
 */
#include "usage.h"

#include <cstring>
#include <iostream>

namespace {

std::string &program_name()
{
	static std::string name;
	return name;
}

} // namespace

void report(const std::string &what)
{
	std::cerr << program_name() + ": " + what + "\n" << std::flush;
}

int command_line_status(const char *name, const char *usage, int argc, char **argv, bool parsed,
			const std::string &why)
{
	program_name() = name;
	for (int i = 1; i < argc; ++i) {
		// --help or --version anywhere on the line is answered even when parsed is false, before
		// any usage error is shown.
		if (std::strcmp(argv[i], "--help") == 0) {
			std::cout << usage;
			return 0;
		}
		if (std::strcmp(argv[i], "--version") == 0) {
			std::cout << name << " " << MEMORIA_VERSION << "\n";
			return 0;
		}
	}
	if (parsed)
		return -1;
	if (!why.empty())
		report(why);
	std::cerr << usage;
	return 2;
}
