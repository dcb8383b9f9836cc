// The one folder under which a server judges its games, and what a server
// killed before it could remove its folder leaves: each root holds a lock
// that its server keeps while it runs, so a root whose lock anyone can take
// has no server and goes.
#ifndef MEMORIA_JUDGE_CLIENT_JUDGING_ROOT_H
#define MEMORIA_JUDGE_CLIENT_JUDGING_ROOT_H

#include <filesystem>

#include "failure.h"

struct judging_root {
	std::filesystem::path path;
	int lock_fd = -1;
};

result<judging_root> make_judging_root();
void remove_judging_root(judging_root &root);

// Removes the roots under the temporary folder whose server is gone.
void remove_abandoned_roots();

#endif
