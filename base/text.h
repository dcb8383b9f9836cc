// Text as every program handles it: UTF-8 read into characters and written
// from them, the judge's Windows-1252 made UTF-8, hexadecimal digits, and
// numbers read whole.
#ifndef MEMORIA_BASE_TEXT_H
#define MEMORIA_BASE_TEXT_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The characters of UTF-8 text that has been checked (the JSON reader's).
std::vector<std::uint32_t> characters(const std::string &text);

// How many bytes a character takes in UTF-8.
std::size_t utf8_length(std::uint32_t c);

void append_utf8(std::string &out, std::uint32_t c);

// The judge writes its messages in Windows-1252; the front ends show UTF-8.
std::string utf8_from_cp1252(const std::string &text);

// ASCII letters in lower case, other bytes as they are.
std::string lowercase(std::string text);

// Bytes as lower-case hexadecimal digits, two a byte.
std::string hex_of(const unsigned char *bytes, std::size_t size);

// Whether the text is `digits` lower-case hexadecimal digits.
bool is_lower_hex(std::string_view text, std::size_t digits);

inline constexpr int decimal = 10;

// The whole text as a number in `base`; nothing when any of it is not one,
// or it is out of T's range.
template <typename T>
std::optional<T> number_in(std::string_view text, int base = decimal)
{
	T value{};
	// The view is read here and now, while its text lives (cppcheck takes
	// a view of a local string returned from elsewhere for one kept).
	// cppcheck-suppress invalidLifetime
	const char *const end = text.data() + text.size();
	// cppcheck-suppress invalidLifetime
	const auto read = std::from_chars(text.data(), end, value, base);
	if (read.ec != std::errc() || read.ptr != end || text.empty())
		return std::nullopt;
	return value;
}

#endif
