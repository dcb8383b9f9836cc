// A picture's structure, checked format by format without decoding a pixel:
// every length within the bytes, every table within its format's rules,
// only the parts that carry pixels and colour, and no more compressed data
// than the pixels need. A browser decodes the picture in its own sandbox;
// what reaches it has been read here, byte by byte, in time and memory
// bounded by its size.
#ifndef MEMORIA_GAME_PICTURE_CHECK_H
#define MEMORIA_GAME_PICTURE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "deck.h"
#include "failure.h"

struct picture_size {
	std::uint32_t width = 0;
	std::uint32_t height = 0;
};

// The colour profile a picture may carry, in bytes.
inline constexpr std::size_t max_colour_profile = 4096;

// The bytes as a reader sees them: unsigned, with big-endian numbers, never
// read past their end (the callers check the length first).
class picture_bytes {
public:
	explicit picture_bytes(std::string_view bytes) : bytes_(bytes) {}
	std::size_t size() const { return bytes_.size(); }
	unsigned at(std::size_t i) const { return static_cast<unsigned char>(bytes_[i]); }
	unsigned be16(std::size_t i) const { return at(i) << byte_bits | at(i + 1); }
	std::uint32_t be32(std::size_t i) const
	{
		return static_cast<std::uint32_t>(be16(i)) << (2 * byte_bits) | be16(i + 2);
	}
	// Whether the bytes from i on begin with `text`.
	bool holds(std::size_t i, std::string_view text) const
	{
		return i <= size() && bytes_.substr(i, text.size()) == text;
	}

private:
	static constexpr unsigned byte_bits = 8;
	std::string_view bytes_;
};

// The size of a PNG whose structure a card may wear, or why not.
result<picture_size> png_structure(const picture_bytes &png);

// The size of a JPEG whose structure a card may wear, or why not.
result<picture_size> jpeg_structure(const picture_bytes &jpeg);

// The refusal of a part that carries more than pixels and colour.
failure carries(const std::string &what);

// The refusal of a side over max_picture_side.
failure over_side();

#endif
