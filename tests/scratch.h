// What every test that runs a program needs: a folder of its own, removed
// afterwards, and whole files read and written as bytes.
#ifndef MEMORIA_TESTS_SCRATCH_H
#define MEMORIA_TESTS_SCRATCH_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"

// The value, or T's own after the test is marked failed with the reason.
template <typename T>
T expect_value(result<T> got)
{
	EXPECT_TRUE(got) << (got ? "" : got.error().reason);
	return got ? std::move(*got) : T{};
}

// A fresh folder for the test, removed when it goes.
class scratch_folder {
public:
	scratch_folder()
	{
		const auto made = make_scratch_folder("memoria-test");
		EXPECT_TRUE(made) << made.error().reason;
		if (made)
			path_ = *made;
	}
	~scratch_folder()
	{
		std::error_code ignored;
		if (!path_.empty())
			std::filesystem::remove_all(path_, ignored);
	}
	scratch_folder(const scratch_folder &) = delete;
	scratch_folder &operator=(const scratch_folder &) = delete;
	const std::filesystem::path &path() const { return path_; }

private:
	std::filesystem::path path_;
};

// The file's bytes; empty when there is no such file.
inline std::string bytes_of(const std::filesystem::path &file)
{
	const auto bytes = read_file(file);
	return bytes ? *bytes : std::string();
}

inline void put_bytes(const std::filesystem::path &file, const std::string &bytes)
{
	const auto written = write_file(file, bytes);
	ASSERT_TRUE(written) << written.error().reason;
}

#endif
