// A request and an answer as the wire carries them and as the layer above
// sees them: who sent a request and from where, and an answer's headers.
// Inside the transport only.
#ifndef MEMORIA_WEB_SERVER_MESSAGES_H
#define MEMORIA_WEB_SERVER_MESSAGES_H

#include <boost/beast/http.hpp>
#include <memory>
#include <string>
#include <vector>

#include "server_state.h"

using wire_request = boost::beast::http::request<boost::beast::http::string_body>;
using wire_response = boost::beast::http::response<boost::beast::http::span_body<const char>>;

// Whether the request comes from where the server is reached: a Host of
// its own, and an Origin, when sent, of one of those hosts.
bool same_origin(const std::vector<std::string> &hosts, const wire_request &request);

// The client: the connection's peer, or behind the proxy the last entry of
// X-Forwarded-For, the one the proxy itself wrote.
client_keys client_of(const wire_request &request, const client_keys &peer, bool from_proxy);

// The request as the handler takes it, its body moved.
http_request call_of(wire_request &&request, const std::string &client);

// The answer's status and headers on the response, and its body, which
// `body` keeps until it is written: a file's own bytes, or the answer's,
// moved once.
void fill_response(wire_response &response, http_reply &&reply,
		   std::shared_ptr<const std::string> &body);

#endif
