/*
 * Builds small grey PNG and JPEG files by hand. grey_png and grey_jpeg return lists of parts that
 * a test may alter. png_file and jpeg_file then frame each part with its length (and, for PNG, a
 * CRC) and add the file's opening and closing bytes. base64 and data_url wrap the finished bytes
 * as a data URL.
 */
#include "pictures.h"

#include <algorithm>
#include <cstdint>

namespace {

std::string be32(std::uint32_t n)
{
	// Each cast keeps the low 8 bits, so 0x01020304 comes out as 01 02 03 04.
	return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
		static_cast<char>(n)};
}

std::string be16(unsigned n)
{
	return {static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Bitwise reflected CRC-32 with polynomial 0xEDB88320, started at all ones and inverted at the
// end, as PNG chunks need.
std::uint32_t crc32(const std::string &bytes)
{
	std::uint32_t c = 0xFFFFFFFFU;
	for (const char b : bytes) {
		c ^= static_cast<unsigned char>(b);
		for (int k = 0; k < 8; ++k)
			c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
	}
	return c ^ 0xFFFFFFFFU;
}

} // namespace

std::string stored_zlib(const std::string &raw)
{
	std::string out = "\x78\x01";
	std::size_t at = 0;
	// A do-while, so empty input still gives one final stored block of length 0; 70000 bytes
	// become blocks of 65535 and 4465, only the second marked last.
	do {
		const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
		const bool last = at + n == raw.size();
		// Bit 0 marks the last block and the zero type bits mean stored; LEN and its complement
		// NLEN follow, low byte first.
		out += static_cast<char>(last ? 1 : 0);
		out += static_cast<char>(n & 0xFF);
		out += static_cast<char>(n >> 8);
		out += static_cast<char>(~n & 0xFF);
		out += static_cast<char>((~n >> 8) & 0xFF);
		out += raw.substr(at, n);
		at += n;
	} while (at < raw.size());
	// Adler-32 of the raw bytes, with b above a; the single byte 0x80 gives a = b = 129.
	std::uint32_t a = 1;
	std::uint32_t b = 0;
	for (const char c : raw) {
		a = (a + static_cast<unsigned char>(c)) % 65521;
		b = (b + a) % 65521;
	}
	return out + be32(b << 16 | a);
}

std::vector<png_chunk> grey_png(int width, int height)
{
	const std::string header = be32(static_cast<std::uint32_t>(width)) +
				   be32(static_cast<std::uint32_t>(height)) +
				   std::string("\x08\0\0\0\0", 5);
	std::string rows;
	for (int y = 0; y < height; ++y)
		rows += '\0' + std::string(static_cast<std::size_t>(width), '\x80');
	return {{"IHDR", header}, {"IDAT", stored_zlib(rows)}, {"IEND", ""}};
}

std::string png_file(const std::vector<png_chunk> &chunks)
{
	std::string out = "\x89PNG\r\n\x1A\n";
	for (const png_chunk &c : chunks)
		out += be32(static_cast<std::uint32_t>(c.data.size())) + c.type + c.data +
		       be32(crc32(c.type + c.data));
	return out;
}

std::vector<jpeg_segment> grey_jpeg(int width, int height)
{
	const std::size_t blocks = static_cast<std::size_t>((width + 7) / 8) *
				   static_cast<std::size_t>((height + 7) / 8);
	// Each block: DC difference 0 and end of block, one bit each, padded with ones.
	std::string coded((2 * blocks + 7) / 8, '\0');
	// Unused low bits are padded with ones: one block (5×5) uses 2 bits, giving 0xFF >> 2 = 0x3F.
	// The shift is 2, 4 or 6, so the byte is never 0xFF and needs no stuffing.
	if ((2 * blocks) % 8 != 0)
		coded.back() = static_cast<char>(0xFF >> ((2 * blocks) % 8));
	// Sixteen counts giving one code of length 1, then its symbol 0, so each table's one code is
	// the single bit 0.
	const std::string one_code =
		std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
	return {{0xDB, std::string(1, '\0') + std::string(64, '\x01'), ""},
		{0xC0,
		 "\x08" + be16(static_cast<unsigned>(height)) + be16(static_cast<unsigned>(width)) +
			 std::string("\x01\x01\x11\x00", 4),
		 ""},
		{0xC4, std::string(1, '\x00') + one_code + std::string(1, '\x10') + one_code, ""},
		{0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6), coded}};
}

std::string jpeg_file(const std::vector<jpeg_segment> &segments)
{
	std::string out = "\xFF\xD8";
	for (const jpeg_segment &s : segments)
		out += "\xFF" + std::string(1, static_cast<char>(s.marker)) +
		       be16(static_cast<unsigned>(s.body.size() + 2)) + s.body + s.coded;
	return out + "\xFF\xD9";
}

std::string base64(const std::string &bytes)
{
	static const char digits[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	// Three bytes at a time, a short last group padded with zero bits and '='; "M" gives "TQ=="
	// and empty input gives "".
	for (std::size_t i = 0; i < bytes.size(); i += 3) {
		const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
		unsigned group = 0;
		for (std::size_t k = 0; k < 3; ++k)
			group = (group << 8) |
				(k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
		out += digits[(group >> 18) & 0x3F];
		out += digits[(group >> 12) & 0x3F];
		out += n > 1 ? digits[(group >> 6) & 0x3F] : '=';
		out += n > 2 ? digits[group & 0x3F] : '=';
	}
	return out;
}

std::string data_url(const char *type, const std::string &bytes)
{
	return std::string("data:image/") + type + ";base64," + base64(bytes);
}
