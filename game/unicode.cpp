/*
 * Answers questions about single Unicode scalar values: whether one is forbidden or white space,
 * both by inclusive range tables, and what it folds to, by a sorted table.
 */
#include "unicode.h"

#include <algorithm>
#include <iterator>

#include "case_folding.h"

bool forbidden_in_text(std::uint32_t c)
{
	return std::any_of(std::begin(forbidden_ranges), std::end(forbidden_ranges),
			   [c](character_range r) { return c >= r.first && c <= r.last; });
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
	// This is a binary search, so case_folding must be sorted by from; a character with no entry,
	// such as a digit, folds to itself.
	const auto *const at = std::lower_bound(
		std::begin(case_folding), end, c,
		[](const case_fold &entry, std::uint32_t key) { return entry.from < key; });
	return at != end && at->from == c ? at->to : c;
}
