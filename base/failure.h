// How the programs report what could not be done: a function that can fail
// returns a result, its value or a failure that says why, in words fit for
// the one line a program shows its user, and of what kind it is, which
// decides how a server answers it (status_of, in status.h).
#ifndef MEMORIA_BASE_FAILURE_H
#define MEMORIA_BASE_FAILURE_H

#include <string>
#include <utility>
#include <variant>

enum class failure_kind {
	broken,      // this program or what it holds: trying again cannot help
	unavailable, // what it needs does not answer just now: try again
	refused,     // what it was asked is wrong
	not_found,
	conflict,     // what it was asked does not fit what is
	too_many,     // a cap is reached
	judge_failed, // the judge failed or gave no reply
	judge_late,   // the judge ran past its deadline
	forbidden,    // the asker may not do that
	unsupported,  // this program cannot do that; another (a server) can
	// How a request came, refused before what it asks is read.
	not_allowed,       // the method, on that path
	unsupported_type,  // the body's type
	upgrade_required,  // a path for a WebSocket alone
	too_slow,          // it took too long to arrive
	headers_too_large, // its head is over the cap
	too_large,         // its body is over the cap
};

struct failure {
	std::string reason;
	failure_kind kind = failure_kind::broken;
};

// "what: the system's text for error", as err(3) words it.
failure system_failure(const std::string &what, int error);

// A value, or the failure that stopped it (a failure, or a type made from
// one that says more). Ignoring one is a warning: an error dropped on the
// floor is how a failure gets reported as success.
template <typename T, typename E = failure>
class [[nodiscard]] result {
public:
	// Implicit, so that a function returns its value or its failure as
	// it is.
	// cppcheck-suppress noExplicitConstructor
	result(T value) : held_(std::move(value)) {}
	// cppcheck-suppress noExplicitConstructor
	result(E why) : held_(std::move(why)) {}

	bool ok() const { return held_.index() == 0; }
	explicit operator bool() const { return ok(); }
	// Only once ok() has said so.
	T &value() { return *std::get_if<0>(&held_); }
	const T &value() const { return *std::get_if<0>(&held_); }
	T &operator*() { return value(); }
	const T &operator*() const { return value(); }
	T *operator->() { return &value(); }
	const T *operator->() const { return &value(); }
	// Only once ok() has said it failed.
	const E &error() const { return *std::get_if<1>(&held_); }

private:
	std::variant<T, E> held_;
};

// What a function that gives nothing back returns when it succeeds.
struct success {};

// Whether a step succeeded, its value left aside.
template <typename T>
result<success> done_of(const result<T> &step)
{
	if (!step)
		return step.error();
	return success{};
}

// The value, once the step before it succeeded; else why it did not.
template <typename T>
result<T> value_after(const result<success> &step, T value)
{
	if (!step)
		return step.error();
	return value;
}

#endif
