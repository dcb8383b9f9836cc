/*
 * Translates between Beast's wire messages and the layer above's request and reply. It checks Host
 * and Origin, finds the client behind a proxy, builds the handler's request, and fills a
 * response's headers and body.
 */
#include "messages.h"

#include <optional>

#include "reply_policy.h"
#include "text.h"

namespace http = boost::beast::http;

namespace {

std::string trimmed(const std::string &text)
{
	const std::size_t start = text.find_first_not_of(" \t");
	if (start == std::string::npos)
		return "";
	// A blank or empty value gives "", so a header of only spaces counts as absent.
	return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

} // namespace

bool same_origin(const std::vector<std::string> &hosts, const wire_request &request)
{
	const auto origin = request.find(http::field::origin);
	return reached_by(hosts, std::string(request[http::field::host]),
			  origin == request.end() ? std::nullopt
						  : std::optional<std::string>(origin->value()));
}

client_keys client_of(const wire_request &request, const client_keys &peer, bool from_proxy)
{
	if (!from_proxy)
		return peer;
	const std::string forwarded(request["X-Forwarded-For"]);
	const std::size_t comma = forwarded.rfind(',');
	const std::string last =
		trimmed(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
	boost::system::error_code ec;
	const boost::asio::ip::address address = boost::asio::ip::make_address(last, ec);
	// A missing or unparsable entry falls back to the proxy's own keys.
	return ec ? peer : keys_of(address);
}

http_request call_of(wire_request &&request, const std::string &client)
{
	http_request call;
	call.method = std::string(request.method_string());
	const std::string target(request.target());
	call.path = target.substr(0, target.find('?'));
	call.body = std::move(request.body());
	call.client = client;
	// A repeated header name keeps only its last value.
	for (const auto &field : request)
		call.headers[lowercase(std::string(field.name_string()))] =
			std::string(field.value());
	return call;
}

void fill_response(wire_response &response, http_reply &&reply,
		   std::shared_ptr<const std::string> &body)
{
	for (const auto &[name, value] : reply_headers(reply))
		response.set(name, value);
	// The span body only points at the bytes, so `body` must outlive the write.
	body = reply.shared_body ? std::move(reply.shared_body)
				 : std::make_shared<const std::string>(std::move(reply.body));
	response.body() = {body->data(), body->size()};
}
