// The statuses of answers, as HTTP numbers them: the engine refuses with
// them, the server's transport and its API send them as they are.
#ifndef MEMORIA_BASE_STATUS_H
#define MEMORIA_BASE_STATUS_H

inline constexpr int status_ok = 200;
inline constexpr int status_created = 201;
inline constexpr int status_not_modified = 304;
inline constexpr int status_bad_request = 400;
inline constexpr int status_forbidden = 403;
inline constexpr int status_not_found = 404;
inline constexpr int status_not_allowed = 405;
inline constexpr int status_conflict = 409;
inline constexpr int status_upgrade_required = 426;
inline constexpr int status_too_many = 429;
inline constexpr int status_failed = 500;
inline constexpr int status_not_implemented = 501;
inline constexpr int status_judge_failed = 502; // bad gateway: the judge behind us
inline constexpr int status_unavailable = 503;
inline constexpr int status_judge_late = 504; // gateway timeout

#endif
