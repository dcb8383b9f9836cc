// The files and folders that the front ends and their tests use: whole files
// read and written as bytes, scratch folders, and the program's own folder.
#ifndef MEMORIA_BASE_FILES_H
#define MEMORIA_BASE_FILES_H

#include <cstddef>
#include <filesystem>
#include <string>

#include "failure.h"

// Reads the whole file; with a cap, a file longer than `cap` bytes is
// refused once that much is read, so that no file (or /dev/zero) can fill
// the memory.
result<std::string> read_file(const std::filesystem::path &name, std::size_t cap = 0);

// Creates or empties the file and writes bytes into it.
result<success> write_file(const std::filesystem::path &name, const std::string &bytes);

// A new, empty folder named PREFIX-XXXXXX with a random, unguessable ending,
// made by this call alone (mkdtemp(3) or its Windows equivalent): under the
// system's temporary folder, or where PREFIX says when it is an absolute
// path.
result<std::filesystem::path> make_scratch_folder(const std::string &prefix);

#ifndef _WIN32
// open(2), again when a signal interrupts it: the descriptor, or a failure
// naming the file with errno left as open(2) set it.
result<int> open_file(const std::filesystem::path &name, int flags, unsigned mode = 0);
#endif

// The folder that holds the running program, to find the files installed
// beside it.
std::filesystem::path own_folder(const char *argv0);

#endif
