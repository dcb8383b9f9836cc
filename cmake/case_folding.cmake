# Writes OUT, a C++ header of Unicode's simple case folding: the C and S
# entries of IN (CaseFolding.txt, from Debian's unicode-data), in the file's
# order, which is the characters' order. Run with cmake -P.
file(STRINGS "${IN}" lines REGEX "^[0-9A-F]+; [CS]; [0-9A-F]+;")
set(rows "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+); [CS]; ([0-9A-F]+);" matched "${line}")
  string(APPEND rows "\t{0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
endforeach()
file(WRITE "${OUT}.new" "// Made by cmake/case_folding.cmake from ${IN}: do not edit.
#ifndef MEMORIA_GAME_CASE_FOLDING_H
#define MEMORIA_GAME_CASE_FOLDING_H

#include <cstdint>

struct case_fold {
	std::uint32_t from;
	std::uint32_t to;
};

inline constexpr case_fold case_folding[] = {
${rows}};

#endif
")
file(RENAME "${OUT}.new" "${OUT}")
