// rand_s is declared only where this is defined before the first header.
#ifdef _WIN32
#define _CRT_RAND_S
#endif

#include "files.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace fs = std::filesystem;

// With no cap, the whole stream is copied. With a cap, it asks for one byte more than the cap, so
// a file of exactly cap bytes passes and any longer one shows as cap + 1. Example: cap 4 on a
// 10-byte file reads 5 bytes and is refused.
result<std::string> read_file(const fs::path &name, std::size_t cap)
{
	std::string bytes;
	std::ifstream in(name, std::ios::binary);
	if (cap == 0) {
		bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	} else {
		bytes.assign(cap + 1, '\0');
		in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		// gcount is what read really gave. Reaching end of file early sets failbit, not badbit, so
		// only bad() below counts as an error.
		bytes.resize(static_cast<std::size_t>(in.gcount()));
	}
	// A file that could not be opened also leaves bytes empty; is_open tells that apart from an
	// empty file.
	if (!in.is_open() || in.bad())
		return failure{"cannot read " + name.string()};
	if (cap != 0 && bytes.size() > cap)
		return failure{name.string() + " is over " + std::to_string(cap) + " bytes"};
	return bytes;
}

result<success> write_file(const fs::path &name, const std::string &bytes)
{
	std::ofstream out(name, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	// Closing flushes the buffer, so checking fail() after close also catches a write that fails
	// on that flush.
	out.close();
	if (out.fail())
		return failure{"cannot write " + name.string()};
	return success{};
}

namespace {

// Where a scratch folder of that name goes.
fs::path under(const fs::path &temp, const std::string &name)
{
	const fs::path named(name);
	// An absolute prefix keeps its own folder; a relative one goes under the temporary folder.
	return named.is_absolute() ? named : temp / named;
}

} // namespace

#ifdef _WIN32
// Windows has no mkdtemp: a random name from rand_s, and a folder that
// CreateDirectory makes only where none was, tried again on a clash.
result<fs::path> make_scratch_folder(const std::string &prefix)
{
	static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
	std::error_code error;
	const fs::path temp = fs::temp_directory_path(error);
	// Each attempt draws 12 characters from the 36 in letters. Only a clash brings another try, up
	// to 100 in all; any other error ends the loop at once.
	for (int attempt = 0; !error && attempt < 100; ++attempt) {
		std::string name = prefix + "-";
		for (int i = 0; i < 12; ++i) {
			unsigned int r = 0;
			if (rand_s(&r) != 0)
				return failure{"the system's random source failed"};
			name += letters[r % (sizeof letters - 1)];
		}
		const fs::path candidate = under(temp, name);
		if (CreateDirectoryW(candidate.c_str(), nullptr) != 0)
			return candidate;
		if (GetLastError() != ERROR_ALREADY_EXISTS)
			break;
	}
	return failure{"cannot make a folder under " + temp.string()};
}

fs::path own_folder(const char *argv0)
{
	wchar_t name[MAX_PATH];
	const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
	// A length equal to MAX_PATH means the name was cut short, so, like zero, it falls back to
	// argv0.
	if (length == 0 || length == MAX_PATH)
		return fs::absolute(argv0).parent_path();
	return fs::path(name).parent_path();
}
#else
result<fs::path> make_scratch_folder(const std::string &prefix)
{
	std::error_code error;
	const fs::path temp = fs::temp_directory_path(error);
	if (error)
		return failure{"no temporary folder: " + error.message()};
	// mkdtemp rewrites the six X in place, so the name is kept in a std::string and passed through
	// data().
	std::string name = under(temp, prefix + "-XXXXXX").string();
	if (mkdtemp(name.data()) == nullptr)
		return system_failure("cannot make the folder " + name, errno);
	return fs::path(name);
}

result<int> open_file(const fs::path &name, int flags, unsigned mode)
{
	int fd = -1;
	// Only an interrupting signal brings another open. errno is read straight after, so
	// system_failure gets open's own code.
	do
		fd = open(name.c_str(), flags, static_cast<mode_t>(mode));
	while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return system_failure("cannot open " + name.string(), errno);
	return fd;
}

fs::path own_folder(const char *argv0)
{
	std::error_code error;
	// /proc/self/exe links to the running program; when it cannot be resolved, argv0 made absolute
	// against the current folder is used.
	const fs::path self = fs::canonical("/proc/self/exe", error);
	return (error ? fs::absolute(argv0) : self).parent_path();
}
#endif
