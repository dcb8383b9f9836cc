// Sizes in bytes, as the limits and their messages count them.
#ifndef MEMORIA_BASE_SIZES_H
#define MEMORIA_BASE_SIZES_H

#include <cstddef>

inline constexpr std::size_t kib = 1024;
inline constexpr std::size_t mib = kib * kib;

#endif
