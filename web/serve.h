// The running server: the transport, the API over it, the pools that do
// the work, the sockets told of changes (through the store, from the other
// servers), the metrics' listener, the store's tidying, and a stop that lets
// the moves under way finish.
#ifndef MEMORIA_WEB_SERVE_H
#define MEMORIA_WEB_SERVE_H

#include "games.h"
#include "options.h"
#include "routes.h"

// The threads that run the handlers, and the judge's helpers.
unsigned worker_count();

// Raises the soft descriptor limit to the hard one: every connection is a
// descriptor. Says so when even that is below what the caps need.
void raise_descriptor_limit(const web_options &o);

// Serves until SIGINT or SIGTERM: 0, or 1 once the failure is reported
// (a failure of the system that Asio throws included).
int serve_reporting(const web_options &o, game_service &service, const page_files &page);

#endif
