// How the front ends report what could not be done: a function that can fail
// returns a result, its value or a failure that says why, in words fit for
// the one line a program shows its user. Older functions still return false
// and fill a failure; each one touched moves to a result.
#ifndef MEMORIA_BASE_FAILURE_H
#define MEMORIA_BASE_FAILURE_H

#include <string>
#include <utility>
#include <variant>

struct failure {
	std::string reason;
	// Whether trying again cannot help: the data itself is wrong.
	bool lasting = false;
};

// "what: the system's text for error", as err(3) words it.
failure system_failure(const std::string &what, int error);

// A value, or the failure that stopped it. Ignoring one is a warning: an
// error dropped on the floor is how a failure gets reported as success.
template <typename T>
class [[nodiscard]] result {
public:
	// Implicit, so that a function returns its value or its failure as
	// it is.
	// cppcheck-suppress noExplicitConstructor
	result(T value) : held_(std::move(value)) {}
	// cppcheck-suppress noExplicitConstructor
	result(failure why) : held_(std::move(why)) {}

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
	const failure &error() const { return *std::get_if<1>(&held_); }

private:
	std::variant<T, failure> held_;
};

// What a function that gives nothing back returns when it succeeds.
struct success {};

#endif
