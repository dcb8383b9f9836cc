// The command-line manners that every front end keeps: --help prints the
// usage on stdout, --version the program's name and version, and a wrong
// command line the usage on stderr; and what goes wrong later is reported
// on stderr as one line led by the program's name.
#ifndef MEMORIA_BASE_USAGE_H
#define MEMORIA_BASE_USAGE_H

#include <string>

// What a program does after reading its command line (parsed tells whether
// its options were good): -1 to go on, or else the status to exit with, once
// --help or --version has been answered (0) or the usage shown for a wrong
// command line (2), after what is wrong with it when `why` says.
// It keeps `name` for report.
int command_line_status(const char *name, const char *usage, int argc, char **argv, bool parsed,
			const std::string &why = "");

// One line on stderr, "NAME: what", written whole, so that the reports of
// threads never mix.
void report(const std::string &what);

#endif
