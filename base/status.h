// The statuses of answers, as HTTP numbers them: the engine refuses with
// them, the server's transport and its API send them as they are, and a
// failure's kind is answered with one.
#ifndef MEMORIA_BASE_STATUS_H
#define MEMORIA_BASE_STATUS_H

#include "failure.h"

inline constexpr int status_ok = 200;
inline constexpr int status_created = 201;
inline constexpr int status_not_modified = 304;
inline constexpr int status_bad_request = 400;
inline constexpr int status_forbidden = 403;
inline constexpr int status_not_found = 404;
inline constexpr int status_not_allowed = 405;
inline constexpr int status_request_timeout = 408;
inline constexpr int status_conflict = 409;
inline constexpr int status_too_large = 413;
inline constexpr int status_unsupported_type = 415;
inline constexpr int status_upgrade_required = 426;
inline constexpr int status_too_many = 429;
inline constexpr int status_headers_too_large = 431;
inline constexpr int status_failed = 500;
inline constexpr int status_not_implemented = 501;
inline constexpr int status_judge_failed = 502; // bad gateway: the judge behind us
inline constexpr int status_unavailable = 503;
inline constexpr int status_judge_late = 504; // gateway timeout

// How a server answers a failure of each kind.
constexpr int status_of(failure_kind kind)
{
	switch (kind) {
	case failure_kind::unavailable:
		return status_unavailable;
	case failure_kind::refused:
		return status_bad_request;
	case failure_kind::not_found:
		return status_not_found;
	case failure_kind::conflict:
		return status_conflict;
	case failure_kind::too_many:
		return status_too_many;
	case failure_kind::judge_failed:
		return status_judge_failed;
	case failure_kind::judge_late:
		return status_judge_late;
	case failure_kind::forbidden:
		return status_forbidden;
	case failure_kind::unsupported:
		return status_not_implemented;
	case failure_kind::not_allowed:
		return status_not_allowed;
	case failure_kind::unsupported_type:
		return status_unsupported_type;
	case failure_kind::upgrade_required:
		return status_upgrade_required;
	case failure_kind::too_slow:
		return status_request_timeout;
	case failure_kind::headers_too_large:
		return status_headers_too_large;
	case failure_kind::too_large:
		return status_too_large;
	case failure_kind::broken:
		break;
	}
	return status_failed;
}

#endif
