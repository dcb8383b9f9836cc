// The API's refusals: every one a JSON object whose "error" says why, built
// here alone, for the API's own answers and for those the transport gives
// before any route.
#ifndef MEMORIA_WEB_API_ERRORS_H
#define MEMORIA_WEB_API_ERRORS_H

#include <string>

#include "http_server.h"

// {"error": message}
std::string error_body(const std::string &message);

http_reply refusal(int status, const std::string &message);

#endif
