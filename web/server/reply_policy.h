// What every answer carries whoever made it: its type, the security
// headers, how a cache may keep it, and which requests the server takes as
// its own (a Host it is reached by, an Origin of one of those).
#ifndef MEMORIA_WEB_SERVER_REPLY_POLICY_H
#define MEMORIA_WEB_SERVER_REPLY_POLICY_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http_server.h"

// The headers of an answer, by name, but for those of its framing.
std::vector<std::pair<std::string, std::string>> reply_headers(const http_reply &reply);

// Whether a request of this Host and Origin (when sent) comes from where the
// server is reached: `hosts` in lower case.
bool reached_by(const std::vector<std::string> &hosts, const std::string &host,
		const std::optional<std::string> &origin);

#endif
