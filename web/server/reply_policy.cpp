#include "reply_policy.h"

#include <algorithm>

#include "text.h"

namespace {

// The page's own files only, no inline script or style, never in a frame.
// WebAssembly may be compiled (the page's memoria.wasm and game.wasm); no
// other code from strings. The page's manifest and service worker are its
// own files too. Pictures may also be a deck's data: URLs and the pictures
// the page draws for a deck of its own (blob:).
const char content_policy[] = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
			      "style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
			      "manifest-src 'self'; worker-src 'self'; "
			      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

} // namespace

std::vector<std::pair<std::string, std::string>> reply_headers(const http_reply &reply)
{
	// No referrer and no guessing of types, ever; the policy where a
	// document may come of the answer.
	std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", reply.type}};
	if (reply.policy)
		headers.emplace_back("Content-Security-Policy", content_policy);
	headers.insert(headers.end(),
		       {{"X-Content-Type-Options", "nosniff"},
			{"X-Frame-Options", "DENY"},
			{"Referrer-Policy", "no-referrer"},
			{"Cache-Control", reply.cache.empty() ? "no-store" : reply.cache}});
	const std::pair<const char *, const std::string *> optional[] = {
		{"ETag", &reply.etag},
		{"Content-Encoding", &reply.encoding},
		{"Vary", &reply.vary},
		{"Allow", &reply.allow}};
	for (const auto &[name, value] : optional)
		if (!value->empty())
			headers.emplace_back(name, *value);
	return headers;
}

bool reached_by(const std::vector<std::string> &hosts, const std::string &host,
		const std::optional<std::string> &origin)
{
	const std::string named = lowercase(host);
	if (std::find(hosts.begin(), hosts.end(), named) == hosts.end())
		return false;
	if (!origin)
		return true;
	const std::string from = lowercase(*origin);
	return from == "http://" + named || from == "https://" + named;
}
