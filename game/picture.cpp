#include "picture.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "deck.h"
#include "picture_check.h"

namespace {

constexpr char png_url[] = "data:image/png;base64,";
constexpr char jpeg_url[] = "data:image/jpeg;base64,";

constexpr std::size_t byte_values = 256;
constexpr unsigned char not_a_digit = 0xFF;

// Each byte's value as a base64 digit, or not_a_digit.
const std::array<unsigned char, byte_values> &digit_values()
{
	static const std::array<unsigned char, byte_values> values = [] {
		std::array<unsigned char, byte_values> v{};
		v.fill(not_a_digit);
		const char digits[] =
			"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
		for (std::size_t i = 0; i + 1 < sizeof digits; ++i)
			v[static_cast<unsigned char>(digits[i])] = static_cast<unsigned char>(i);
		return v;
	}();
	return values;
}

// Decodes canonical base64 (padded, no other character, the bits past the
// last byte zero), so that two texts of one picture are one text. A picture
// is a few hundred KiB of it: decoded in place, a table lookup a digit.
bool decode_base64(const std::string &text, std::size_t from, std::string &bytes)
{
	constexpr unsigned bits_a_digit = 6;
	constexpr unsigned bits_a_byte = 8;
	constexpr unsigned byte_mask = 0xFF;
	const std::size_t size = text.size() - from;
	if (size == 0 || size % 4 != 0)
		return false;
	std::size_t padding = 0;
	while (padding < 2 && text[text.size() - 1 - padding] == '=')
		++padding;
	const std::size_t digits = size - padding;
	bytes.resize(digits * bits_a_digit / bits_a_byte);
	const std::array<unsigned char, byte_values> &values = digit_values();
	std::uint32_t held = 0;
	unsigned bits = 0;
	std::size_t out = 0;
	for (std::size_t i = from; i < from + digits; ++i) {
		const unsigned value = values[static_cast<unsigned char>(text[i])];
		if (value == not_a_digit)
			return false;
		held = (held << bits_a_digit) | static_cast<std::uint32_t>(value);
		bits += bits_a_digit;
		if (bits >= bits_a_byte) {
			bits -= bits_a_byte;
			bytes[out++] = static_cast<char>((held >> bits) & byte_mask);
		}
	}
	return (held & ((1U << bits) - 1)) == 0;
}

} // namespace

result<std::string> read_picture(const std::string &url)
{
	const bool png = url.rfind(png_url, 0) == 0;
	const bool jpeg = url.rfind(jpeg_url, 0) == 0;
	std::string bytes;
	const std::size_t from = png ? sizeof png_url - 1 : sizeof jpeg_url - 1;
	const failure not_url{"a picture is a data: URL of image/png or image/jpeg in base64",
			      failure_kind::refused};
	const failure too_big{"the picture is over " + std::to_string(max_picture_kib) + " KiB",
			      failure_kind::refused};
	if (!png && !jpeg)
		return not_url;
	// Four digits carry three bytes: a longer text is over the cap.
	if (url.size() - from > (max_picture_bytes + 2) / 3 * 4)
		return too_big;
	if (!decode_base64(url, from, bytes))
		return not_url;
	if (bytes.size() > max_picture_bytes)
		return too_big;
	const picture_bytes read(bytes);
	const result<picture_size> size = png ? png_structure(read) : jpeg_structure(read);
	if (!size)
		return size.error();
	return bytes;
}

failure over_side()
{
	return failure{"the picture is over " + std::to_string(max_picture_side) +
			       " pixels on a side",
		       failure_kind::refused};
}

failure carries(const std::string &what)
{
	return failure{"the picture carries " + what +
			       ": a card's picture carries its pixels and colour alone",
		       failure_kind::refused};
}
