// A PNG's structure: its chunks, their CRCs and their order, its header's
// values, and the size of its compressed pixels against the size of the
// pixels its header names, so that a picture that would inflate to far more
// than its pixels (a bomb) is refused without inflating a byte.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture_check.h"

namespace {

constexpr std::size_t signature_size = 8;
constexpr std::size_t chunk_head = 8;   // its length and its type
constexpr std::size_t chunk_extra = 12; // and its CRC after the data
constexpr std::size_t header_size = 13;
constexpr std::uint32_t longest_chunk = 0x7FFFFFFF;
constexpr unsigned most_palette = 256;
constexpr std::size_t palette_entry = 3;

// Compressed pixels may be at most the raw pixels (each row led by its
// filter byte) and an eighth, and a KiB: deflate's stored blocks, its worst
// case, add 5 bytes in 65,535.
constexpr std::uint64_t slack_ratio = 8;
constexpr std::uint64_t slack_bytes = 1024;

// The chunks that carry pixels and colour beside the critical ones, each at
// most once and before the pixels.
constexpr std::array<const char *, 8> colour_chunks = {"tRNS", "sRGB", "gAMA", "cHRM",
						       "iCCP", "sBIT", "pHYs", "cICP"};

constexpr unsigned byte_bits = 8;

std::uint32_t crc_of(const picture_bytes &png, std::size_t from, std::size_t length)
{
	static const std::array<std::uint32_t, 256> table = [] {
		constexpr std::uint32_t polynomial = 0xEDB88320U;
		std::array<std::uint32_t, 256> t{};
		for (std::uint32_t n = 0; n < t.size(); ++n) {
			std::uint32_t c = n;
			for (unsigned bit = 0; bit < byte_bits; ++bit)
				c = (c & 1U) != 0 ? polynomial ^ (c >> 1U) : c >> 1U;
			t[n] = c;
		}
		return t;
	}();
	constexpr std::uint32_t all_ones = 0xFFFFFFFFU;
	constexpr std::uint32_t low_byte = 0xFFU;
	std::uint32_t c = all_ones;
	for (std::size_t i = from; i < from + length; ++i)
		c = table[(c ^ png.at(i)) & low_byte] ^ (c >> byte_bits);
	return c ^ all_ones;
}

failure broken(const std::string &what)
{
	return failure{"the picture's PNG " + what, failure_kind::refused};
}

struct header {
	std::uint32_t width = 0;
	std::uint32_t height = 0;
	unsigned depth = 0;
	unsigned colour = 0;
	bool interlaced = false;
};

// The samples a pixel has for each colour type; 0 for a type that is none.
unsigned samples_of(unsigned colour)
{
	constexpr std::array<unsigned, 7> samples = {1, 0, 3, 1, 2, 0, 4};
	return colour < samples.size() ? samples[colour] : 0;
}

bool legal_depth(unsigned colour, unsigned depth)
{
	constexpr unsigned palette = 3;
	constexpr unsigned grey = 0;
	const bool low = depth == 1 || depth == 2 || depth == 4;
	const bool high = depth == 8 || depth == 16; // NOLINT(readability-magic-numbers)
	if (colour == grey)
		return low || high;
	if (colour == palette)
		return low || depth == 8; // NOLINT(readability-magic-numbers)
	return samples_of(colour) != 0 && high;
}

result<header> read_header(const picture_bytes &png, std::size_t at, std::uint32_t length)
{
	if (length != header_size)
		return broken("has an IHDR chunk that is not 13 bytes");
	constexpr std::size_t depth_at = 8;
	header h;
	h.width = png.be32(at);
	h.height = png.be32(at + 4);
	h.depth = png.at(at + depth_at);
	h.colour = png.at(at + depth_at + 1);
	const unsigned compression = png.at(at + depth_at + 2);
	const unsigned filter = png.at(at + depth_at + 3);
	const unsigned interlace = png.at(at + depth_at + 4);
	if (h.width == 0 || h.height == 0)
		return broken("has no pixels");
	if (h.width > max_picture_side || h.height > max_picture_side)
		return over_side();
	if (!legal_depth(h.colour, h.depth))
		return broken("has a bit depth that its colour type does not take");
	if (compression != 0 || filter != 0 || interlace > 1)
		return broken("has a compression, filter or interlace method that PNG lacks");
	h.interlaced = interlace == 1;
	return h;
}

// The bytes of the raw pixels: each row of each pass led by its filter byte.
std::uint64_t raw_size(const header &h)
{
	const std::uint64_t bits = std::uint64_t{samples_of(h.colour)} * h.depth;
	const auto rows_of = [bits](std::uint64_t width, std::uint64_t height) {
		return width == 0 || height == 0
			       ? 0
			       : height * (1 + (width * bits + byte_bits - 1) / byte_bits);
	};
	if (!h.interlaced)
		return rows_of(h.width, h.height);
	// Adam7's seven passes: where each starts, and its steps.
	struct pass {
		std::uint64_t x, y, dx, dy;
	};
	constexpr std::array<pass, 7> passes = {{{0, 0, 8, 8},
						 {4, 0, 8, 8},
						 {0, 4, 4, 8},
						 {2, 0, 4, 4},
						 {0, 2, 2, 4},
						 {1, 0, 2, 2},
						 {0, 1, 1, 2}}};
	std::uint64_t total = 0;
	for (const pass &p : passes) {
		const auto count = [](std::uint64_t size, std::uint64_t start, std::uint64_t step) {
			return size > start ? (size - start + step - 1) / step : 0;
		};
		total += rows_of(count(h.width, p.x, p.dx), count(h.height, p.y, p.dy));
	}
	return total;
}

// zlib's header: deflate, a window of at most 32 KiB, no preset dictionary,
// its check bits right.
bool zlib_header(const picture_bytes &png, std::size_t at, std::uint32_t length)
{
	constexpr unsigned deflate = 8;
	constexpr unsigned method_mask = 0x0F;
	constexpr unsigned window_shift = 4;
	constexpr unsigned largest_window = 7;
	constexpr unsigned preset_dictionary = 0x20;
	constexpr unsigned check = 31;
	if (length < 2)
		return false;
	const unsigned method = png.at(at);
	const unsigned flags = png.at(at + 1);
	return (method & method_mask) == deflate && method >> window_shift <= largest_window &&
	       (flags & preset_dictionary) == 0 && png.be16(at) % check == 0;
}

bool is_letter(unsigned c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What the chunks so far have shown.
struct walk {
	header head;
	unsigned palette = 0; // its entries, once a PLTE came
	std::size_t chunks = 0;
	std::uint64_t pixel_bytes = 0;
	bool ended = false;
	std::vector<std::string> colour_seen;
};

result<success> palette_chunk(walk &w, std::uint32_t length)
{
	constexpr unsigned palette = 3;
	constexpr unsigned grey = 0;
	constexpr unsigned grey_alpha = 4;
	const std::uint64_t entries = length / palette_entry;
	const std::uint64_t room =
		w.head.colour == palette ? std::uint64_t{1} << w.head.depth : most_palette;
	if (w.palette != 0 || w.pixel_bytes != 0)
		return broken("has a PLTE chunk twice, or after its pixels");
	if (w.head.colour == grey || w.head.colour == grey_alpha)
		return broken("has a PLTE chunk that its colour type does not take");
	if (length % palette_entry != 0 || entries == 0 || entries > room)
		return broken("has a PLTE chunk of a size that no palette has");
	w.palette = static_cast<unsigned>(entries);
	return success{};
}

result<success> pixel_chunk(walk &w, const picture_bytes &png, std::size_t at, std::uint32_t length)
{
	constexpr unsigned palette = 3;
	if (w.head.colour == palette && w.palette == 0)
		return broken("has no PLTE chunk before its pixels");
	if (w.pixel_bytes == 0 && !zlib_header(png, at, length))
		return broken("has pixels that do not open with a zlib header");
	const std::uint64_t raw = raw_size(w.head);
	w.pixel_bytes += length;
	if (w.pixel_bytes > raw + raw / slack_ratio + slack_bytes)
		return failure{"the picture's PNG holds more compressed data than its pixels need",
			       failure_kind::refused};
	return success{};
}

result<success> colour_chunk(walk &w, const std::string &type, std::uint32_t length)
{
	const bool known = std::any_of(colour_chunks.begin(), colour_chunks.end(),
				       [&type](const char *c) { return type == c; });
	if (!known)
		return carries("a chunk " + type);
	if (w.pixel_bytes != 0 ||
	    std::find(w.colour_seen.begin(), w.colour_seen.end(), type) != w.colour_seen.end())
		return broken("has a " + type + " chunk twice, or after its pixels");
	if (type == "iCCP" && length > max_colour_profile)
		return failure{"the picture's colour profile is over " +
				       std::to_string(max_colour_profile) + " bytes",
			       failure_kind::refused};
	w.colour_seen.push_back(type);
	return success{};
}

result<success> chunk(walk &w, const picture_bytes &png, std::size_t at)
{
	if (png.size() - at < chunk_extra)
		return broken("is cut short");
	const std::uint32_t length = png.be32(at);
	if (length > longest_chunk || length > png.size() - at - chunk_extra)
		return broken("has a chunk that runs past its end");
	std::string type;
	for (std::size_t i = 4; i < chunk_head; ++i) {
		if (!is_letter(png.at(at + i)))
			return broken("has a chunk whose type is not four letters");
		type += static_cast<char>(png.at(at + i));
	}
	if (crc_of(png, at + 4, length + 4) != png.be32(at + chunk_head + length))
		return broken("has a chunk whose CRC is wrong (" + type + ")");
	const std::size_t data = at + chunk_head;
	const bool first = w.chunks++ == 0;
	if (first != (type == "IHDR"))
		return broken(first ? "does not open with IHDR" : "has IHDR twice");
	if (type == "IHDR") {
		result<header> h = read_header(png, data, length);
		if (!h)
			return h.error();
		w.head = *h;
		return success{};
	}
	if (type == "PLTE")
		return palette_chunk(w, length);
	if (type == "IDAT")
		return pixel_chunk(w, png, data, length);
	if (type != "IEND")
		return colour_chunk(w, type, length);
	if (length != 0 || w.pixel_bytes == 0)
		return broken(length != 0 ? "has an IEND chunk that is not empty"
					  : "has no pixels");
	if (data + chunk_extra - chunk_head != png.size())
		return broken("has bytes after its end");
	w.ended = true;
	return success{};
}

} // namespace

result<picture_size> png_structure(const picture_bytes &png)
{
	constexpr std::string_view signature("\x89PNG\r\n\x1A\n", signature_size);
	if (!png.holds(0, signature))
		return failure{"the picture's bytes are not a PNG", failure_kind::refused};
	walk w;
	for (std::size_t at = signature_size; !w.ended;) {
		if (at >= png.size())
			return broken("has no IEND chunk");
		if (const result<success> read = chunk(w, png, at); !read)
			return read.error();
		at += chunk_extra + png.be32(at);
	}
	return picture_size{w.head.width, w.head.height};
}
