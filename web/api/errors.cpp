/*
 * Turns refusals and engine answers into HTTP replies. Each refused form ends in answered, which
 * sends the answer's status with its body as JSON text. transport_refusal maps a transport status
 * to a refusal code, then keeps that status.
 */
#include "errors.h"

#include <utility>

#include "status.h"

http_reply refused(const refusal &why)
{
	return answered(refused_answer(why));
}

http_reply refused(refusal_code code, std::string text, nlohmann::json params)
{
	return refused(refuse(code, std::move(text), std::move(params)));
}

http_reply answered(const api_answer &answer)
{
	return {answer.status, json_text(answer.body)};
}

http_reply transport_refusal(int status, const std::string &why)
{
	using c = refusal_code;
	// Any status not listed here, such as 400, falls to not_http.
	const c code = status == status_request_timeout     ? c::too_slow
		       : status == status_headers_too_large ? c::headers_too_large
		       : status == status_too_large         ? c::body_too_large
		       : status == status_forbidden         ? c::cross_origin
		       : status == status_unavailable       ? c::busy
		       : status == status_not_found         ? c::no_such_path
							    : c::not_http;
	refusal r = refuse(code, why);
	// The transport's status stands, whatever the code's kind would say.
	http_reply reply = refused(r);
	reply.status = status;
	return reply;
}
