#include "unicode.h"

#include <algorithm>
#include <iterator>

#include "case_folding.h"

bool forbidden_in_text(std::uint32_t c)
{
	constexpr std::uint32_t first_printable = 0x20;
	constexpr std::uint32_t del = 0x7F;
	constexpr std::uint32_t last_c1 = 0x9F;
	constexpr std::uint32_t arabic_letter_mark = 0x61C;
	constexpr std::uint32_t marks[] = {0x200E, 0x200F};
	constexpr std::uint32_t embeddings[] = {0x202A, 0x202E};
	constexpr std::uint32_t isolates[] = {0x2066, 0x2069};
	return c < first_printable || (c >= del && c <= last_c1) || c == arabic_letter_mark ||
	       c == marks[0] || c == marks[1] || (c >= embeddings[0] && c <= embeddings[1]) ||
	       (c >= isolates[0] && c <= isolates[1]);
}

bool is_white_space(std::uint32_t c)
{
	// Unicode 15's White_Space: ranges of first and last.
	constexpr std::uint32_t spaces[][2] = {{0x09, 0x0D},     {0x20, 0x20},     {0x85, 0x85},
					       {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
					       {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
					       {0x3000, 0x3000}};
	return std::any_of(std::begin(spaces), std::end(spaces),
			   [c](const auto &range) { return c >= range[0] && c <= range[1]; });
}

std::uint32_t folded(std::uint32_t c)
{
	const auto *const end = std::end(case_folding);
	const auto *const at = std::lower_bound(
		std::begin(case_folding), end, c,
		[](const case_fold &entry, std::uint32_t key) { return entry.from < key; });
	return at != end && at->from == c ? at->to : c;
}
