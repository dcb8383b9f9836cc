#include "errors.h"

#include <nlohmann/json.hpp>

std::string error_body(const std::string &message)
{
	return nlohmann::json{{"error", message}}.dump(-1, ' ', false,
						       nlohmann::json::error_handler_t::replace);
}

http_reply refusal(int status, const std::string &message)
{
	return {status, error_body(message)};
}
