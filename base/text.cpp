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
constexpr unsigned one_byte_below = 0x80;
constexpr unsigned two_bytes_below = 0x800;
constexpr unsigned lead_of_two = 0xC0;
constexpr unsigned lead_of_three = 0xE0;
constexpr unsigned continuation = 0x80;
constexpr unsigned continuation_bits = 6;
constexpr unsigned six_bits = 0x3F;

void append_utf8(std::string &out, unsigned code)
{
	if (code < one_byte_below) {
		out += static_cast<char>(code);
	} else if (code < two_bytes_below) {
		out += static_cast<char>(lead_of_two | (code >> continuation_bits));
		out += static_cast<char>(continuation | (code & six_bits));
	} else {
		out += static_cast<char>(lead_of_three | (code >> (2 * continuation_bits)));
		out += static_cast<char>(continuation | ((code >> continuation_bits) & six_bits));
		out += static_cast<char>(continuation | (code & six_bits));
	}
}

// The bytes that Windows-1252 gives characters of their own, and what an
// undefined one becomes.
constexpr unsigned cp1252_first_own = 0x80;
constexpr unsigned cp1252_after_own = 0xA0;
constexpr unsigned replacement_character = 0xFFFD;

} // namespace

std::string utf8_from_cp1252(const std::string &text)
{
	std::string out;
	for (char c : text) {
		const unsigned byte = static_cast<unsigned char>(c);
		unsigned code = byte;
		if (byte >= cp1252_first_own && byte < cp1252_after_own)
			code = cp1252_high[byte - cp1252_first_own] != 0
				       ? cp1252_high[byte - cp1252_first_own]
				       : replacement_character;
		append_utf8(out, code);
	}
	return out;
}
