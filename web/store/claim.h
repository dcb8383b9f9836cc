// A SQLite store is served by one server at a time: each server's changes
// reach only its own sockets, so a second server on the same file would
// leave its players unaware of the first's moves. The claim is a lock on a
// side file (FILE.lock), not on the store, so that reading the store (a
// backup, --check) goes on while a server holds it. A server must also be
// able to write the store and its journal, or it would start, read, and
// refuse every move.
#ifndef MEMORIA_WEB_STORE_CLAIM_H
#define MEMORIA_WEB_STORE_CLAIM_H

#include <string>

#include "failure.h"

// Claims the SQLite file `path` for this process until it exits, once it is
// found writable (with its folder, -wal and -shm): the descriptor that
// holds the lock.
result<int> claim_sqlite_store(const std::string &path);

#endif
