// A row of a table of cases checked: what it names no refusal for is taken,
// the rest refused with a reason that holds the refusal's words.
#ifndef MEMORIA_TESTS_REFUSALS_H
#define MEMORIA_TESTS_REFUSALS_H

#include <gtest/gtest.h>

#include <string>

#include "failure.h"

template <typename T, typename E>
void expect_outcome(const result<T, E> &got, const char *what, const char *refusal)
{
	if (refusal == nullptr) {
		EXPECT_TRUE(got.ok()) << what << ": " << (got ? "" : got.error().reason);
		return;
	}
	ASSERT_FALSE(got.ok()) << what;
	EXPECT_NE(got.error().reason.find(refusal), std::string::npos)
		<< what << ": " << got.error().reason;
}

#endif
