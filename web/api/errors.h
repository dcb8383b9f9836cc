// The API's refusals: every one a JSON object whose "error" says why, with
// its "code" and "params" for the page to say it in the player's language,
// built here alone (by game/answers.h's words), for the API's own answers
// and for those the transport gives before any route.
#ifndef MEMORIA_WEB_API_ERRORS_H
#define MEMORIA_WEB_API_ERRORS_H

#include <string>

#include "answers.h"
#include "http_server.h"

http_reply refused(const refusal &why);
http_reply refused(refusal_code code, std::string text,
		   nlohmann::json params = nlohmann::json::object());

// An answer as the engine's answers word it.
http_reply answered(const api_answer &answer);

// A refusal of the transport's, by its status: what it hands the transport.
http_reply transport_refusal(int status, const std::string &why);

#endif
