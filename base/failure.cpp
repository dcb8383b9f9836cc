/*
 * Builds a failure from the caller's words followed by strerror's text for an errno value.
 */
#include "failure.h"

#include <cstring>

failure system_failure(const std::string &what, int error)
{
	return {what + ": " + std::strerror(error)};
}
