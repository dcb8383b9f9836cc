/*
 * Converts between UTF-8 bytes and code points, turns Windows-1252 text into UTF-8, and writes or
 * checks lower-case hexadecimal. characters decodes without validating, so it relies on text
 * already checked. append_utf8 is the encoder that utf8_from_cp1252 feeds, and utf8_length decides
 * how many bytes it writes.
 */
#include "text.h"

namespace {

// Windows-1252 bytes 80 to 9F; 0 marks the five that are not defined.
constexpr char16_t cp1252_high[] = {
	0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
	0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
	0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// UTF-8: one byte below 0x80; else a lead byte marking how many follow,
// each following byte 10xxxxxx carrying six bits.
constexpr std::uint32_t one_byte_below = 0x80;
constexpr std::uint32_t two_bytes_below = 0x800;
constexpr std::uint32_t three_bytes_below = 0x10000;
constexpr unsigned lead_of_two = 0xC0;
constexpr unsigned lead_of_three = 0xE0;
constexpr unsigned lead_of_four = 0xF0;
constexpr unsigned continuation = 0x80;
constexpr unsigned continuation_bits = 6;
constexpr unsigned six_bits = 0x3F;

// The bytes that Windows-1252 gives characters of their own, and what an
// undefined one becomes.
constexpr unsigned cp1252_first_own = 0x80;
constexpr unsigned cp1252_after_own = 0xA0;
constexpr unsigned replacement_character = 0xFFFD;

} // namespace

std::vector<std::uint32_t> characters(const std::string &text)
{
	std::vector<std::uint32_t> out;
	for (std::size_t i = 0; i < text.size();) {
		const auto lead = static_cast<unsigned char>(text[i]);
		// The byte count comes from the lead byte alone: 0xF0 and up counts as four, 0xE0 three,
		// 0xC0 two. A stray continuation byte (80 to BF) counts as one and comes out as its own
		// value.
		const std::size_t length = lead >= lead_of_four    ? 4
					   : lead >= lead_of_three ? 3
					   : lead >= lead_of_two   ? 2
								   : 1;
		// The lead keeps 7 minus length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
		// Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
		std::uint32_t c = length == 1 ? lead : lead & (six_bits >> (length - 1));
		// A sequence cut off by the end of the text keeps only the bits read so far; i still moves
		// by the full length, which ends the loop.
		for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
			c = (c << continuation_bits) |
			    (static_cast<unsigned char>(text[i + k]) & six_bits);
		out.push_back(c);
		i += length;
	}
	return out;
}

std::size_t utf8_length(std::uint32_t c)
{
	return c < one_byte_below ? 1 : c < two_bytes_below ? 2 : c < three_bytes_below ? 3 : 4;
}

void append_utf8(std::string &out, std::uint32_t c)
{
	const std::size_t length = utf8_length(c);
	if (length == 1) {
		out += static_cast<char>(c);
		return;
	}
	// The lead byte starts with as many ones as the character has bytes.
	constexpr unsigned byte_bits = 8;
	constexpr unsigned all_ones = 0xFF;
	// For length 3, 0xFF << 5 masked to a byte is 0xE0. Example: 0x800 gives E0, then A0 from bits
	// 6 to 11, then 80 from the low six.
	const unsigned lead = (all_ones << (byte_bits - length)) & all_ones;
	out += static_cast<char>(lead | (c >> (continuation_bits * (length - 1))));
	for (std::size_t k = length - 1; k > 0; --k)
		out += static_cast<char>(continuation |
					 ((c >> (continuation_bits * (k - 1))) & six_bits));
}

std::string lowercase(std::string text)
{
	for (char &c : text)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return text;
}

std::string hex_of(const unsigned char *bytes, std::size_t size)
{
	static const char digits[] = "0123456789abcdef";
	constexpr int nibble_bits = 4;
	constexpr unsigned low_nibble = 0xF;
	std::string text;
	for (std::size_t i = 0; i < size; ++i) {
		// High nibble first: the byte 0xA5 becomes "a5".
		text += digits[bytes[i] >> nibble_bits];
		text += digits[bytes[i] & low_nibble];
	}
	return text;
}

bool is_lower_hex(std::string_view text, std::size_t digits)
{
	// Upper-case digits fail, as does any other length; with digits 0, only empty text passes.
	return text.size() == digits &&
	       text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string utf8_from_cp1252(const std::string &text)
{
	std::string out;
	for (char c : text) {
		const unsigned byte = static_cast<unsigned char>(c);
		std::uint32_t code = byte;
		// Only bytes 80 to 9F go through the table. Every other byte keeps its value as a code
		// point, since Latin-1 and Unicode agree there; a table entry of 0 becomes U+FFFD.
		if (byte >= cp1252_first_own && byte < cp1252_after_own)
			code = cp1252_high[byte - cp1252_first_own] != 0
				       ? cp1252_high[byte - cp1252_first_own]
				       : replacement_character;
		append_utf8(out, code);
	}
	return out;
}
