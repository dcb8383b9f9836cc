#include "judging_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "files.h"

namespace fs = std::filesystem;

namespace {

const char prefix[] = "jogar-web";
const char lock_name[] = "server.lock";

int open_lock(const fs::path &root)
{
	const result<int> fd = open_file(root / lock_name, O_RDWR | O_CLOEXEC);
	return fd ? *fd : -1;
}

} // namespace

// The lock is taken under another name and then renamed into place, so that
// a server looking for abandoned roots never finds it before it is held.
result<judging_root> make_judging_root()
{
	result<fs::path> folder = make_scratch_folder(prefix);
	if (!folder)
		return folder.error();
	judging_root root{*folder};
	const fs::path taking = root.path / "server.lock.new";
	const result<int> fd =
		open_file(taking, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
	root.lock_fd = fd ? *fd : -1;
	if (root.lock_fd >= 0 && flock(root.lock_fd, LOCK_EX | LOCK_NB) == 0 &&
	    rename(taking.c_str(), (root.path / lock_name).c_str()) == 0)
		return root;
	const failure why =
		system_failure("cannot lock " + (root.path / lock_name).string(), errno);
	remove_judging_root(root);
	return why;
}

void remove_judging_root(judging_root &root)
{
	std::error_code ignored;
	fs::remove_all(root.path, ignored);
	if (root.lock_fd >= 0)
		(void)close(root.lock_fd);
	root.lock_fd = -1;
}

void remove_abandoned_roots()
{
	std::error_code error;
	const fs::path temp = fs::temp_directory_path(error);
	for (fs::directory_iterator at(temp, error), end; !error && at != end;
	     at.increment(error)) {
		const std::string name = at->path().filename().string();
		// Only a root of ours: our name, and a lock inside. One without a
		// lock may be a server's that has not taken it yet.
		constexpr std::size_t made_up_letters = 6; // the XXXXXX of mkdtemp
		if (name.size() != sizeof prefix + made_up_letters ||
		    name.rfind(std::string(prefix) + "-", 0) != 0)
			continue;
		const int fd = open_lock(at->path());
		if (fd < 0)
			continue;
		if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
			std::error_code ignored;
			fs::remove_all(at->path(), ignored);
		}
		(void)close(fd);
	}
}
