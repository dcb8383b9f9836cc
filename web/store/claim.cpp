#include "claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "files.h"
#include "usage.h"

namespace {

// Whether this process may write the file, if it is there.
result<success> writable(const std::string &file)
{
	if (access(file.c_str(), W_OK) == 0 || errno == ENOENT)
		return success{};
	return system_failure("cannot write " + file, errno);
}

// A store that others may read holds its deals open to them: said once, as
// the file is not this program's to change.
void warn_if_readable(const std::string &path)
{
	struct stat status {};
	if (stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
		report("warning: " + path +
		       " may be read by others than its owner, and it holds every game's deal");
}

} // namespace

result<int> claim_sqlite_store(const std::string &path)
{
	warn_if_readable(path);
	std::string folder = std::filesystem::path(path).parent_path().string();
	if (folder.empty())
		folder = ".";
	// SQLite makes its -wal and -shm beside the store, as the server's user.
	if (access(folder.c_str(), W_OK) != 0)
		return system_failure("cannot write in " + folder, errno);
	for (const std::string &file : {path, path + "-wal", path + "-shm"}) {
		if (auto ok = writable(file); !ok)
			return ok.error();
	}
	const std::string lock = path + ".lock";
	const result<int> opened = open_file(lock, O_CREAT | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (!opened)
		return opened.error();
	const int fd = *opened;
	int locked = -1;
	do
		locked = flock(fd, LOCK_EX | LOCK_NB);
	while (locked != 0 && errno == EINTR);
	if (locked == 0)
		return fd;
	const int error = errno;
	(void)close(fd);
	if (error == EWOULDBLOCK)
		return failure{"another jogar-web serves " + path + " (it holds " + lock + ")"};
	return system_failure("cannot lock " + lock, error);
}
