#include "picture.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "deck.h"

// The decoder is built into this file alone, for the two formats a deck
// takes, reading from memory only: it builds wherever the engine does.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

namespace {

constexpr char png_url[] = "data:image/png;base64,";
constexpr char jpeg_url[] = "data:image/jpeg;base64,";
constexpr std::array<unsigned char, 8> png_signature = {0x89, 'P',  'N',  'G',
							'\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 3> jpeg_signature = {0xFF, 0xD8, 0xFF};

// A base64 digit's value, or -1.
int digit_value(char c)
{
	constexpr int letters = 26;
	constexpr int digits_start = 2 * letters;
	constexpr int plus = 62;
	constexpr int slash = 63;
	if (c >= 'A' && c <= 'Z')
		return c - 'A';
	if (c >= 'a' && c <= 'z')
		return letters + (c - 'a');
	if (c >= '0' && c <= '9')
		return digits_start + (c - '0');
	return c == '+' ? plus : c == '/' ? slash : -1;
}

// Decodes canonical base64 (padded, no other character, the bits past the
// last byte zero), so that two texts of one picture are one text.
bool decode_base64(const std::string &text, std::size_t from, std::string &bytes)
{
	constexpr int bits_a_digit = 6;
	constexpr int bits_a_byte = 8;
	constexpr unsigned byte_mask = 0xFF;
	const std::size_t size = text.size() - from;
	if (size == 0 || size % 4 != 0)
		return false;
	std::size_t padding = 0;
	while (padding < 2 && text[text.size() - 1 - padding] == '=')
		++padding;
	const std::size_t digits = size - padding;
	std::uint32_t held = 0;
	int bits = 0;
	bytes.reserve(digits * bits_a_digit / bits_a_byte);
	for (std::size_t i = from; i < from + digits; ++i) {
		const int value = digit_value(text[i]);
		if (value < 0)
			return false;
		held = (held << bits_a_digit) | static_cast<std::uint32_t>(value);
		bits += bits_a_digit;
		if (bits >= bits_a_byte) {
			bits -= bits_a_byte;
			bytes.push_back(static_cast<char>((held >> bits) & byte_mask));
		}
	}
	return (held & ((1U << bits) - 1)) == 0;
}

template <std::size_t size>
bool starts_with(const std::string &bytes, const std::array<unsigned char, size> &signature)
{
	if (bytes.size() < size)
		return false;
	for (std::size_t i = 0; i < size; ++i) {
		if (static_cast<unsigned char>(bytes[i]) != signature[i])
			return false;
	}
	return true;
}

} // namespace

result<std::string> read_picture(const std::string &url)
{
	const bool png = url.rfind(png_url, 0) == 0;
	const bool jpeg = url.rfind(jpeg_url, 0) == 0;
	std::string bytes;
	const std::size_t from = png ? sizeof png_url - 1 : sizeof jpeg_url - 1;
	const failure not_url{"a picture is a data: URL of image/png or image/jpeg in base64",
			      true};
	const failure too_big{"the picture is over " + std::to_string(max_picture_kib) + " KiB",
			      true};
	if (!png && !jpeg)
		return not_url;
	// Four digits carry three bytes: a longer text is over the cap.
	if (url.size() - from > (max_picture_bytes + 2) / 3 * 4)
		return too_big;
	if (!decode_base64(url, from, bytes))
		return not_url;
	if (bytes.size() > max_picture_bytes)
		return too_big;
	if (png ? !starts_with(bytes, png_signature) : !starts_with(bytes, jpeg_signature))
		return failure{png ? "the picture's bytes are not a PNG"
				   : "the picture's bytes are not a JPEG",
			       true};
	int width = 0;
	int height = 0;
	int channels = 0;
	const auto *const data = reinterpret_cast<const stbi_uc *>(bytes.data());
	const int length = static_cast<int>(bytes.size());
	// Its size is read from its header before any pixel is decoded.
	if (stbi_info_from_memory(data, length, &width, &height, &channels) == 1 &&
	    (width > max_picture_side || height > max_picture_side))
		return failure{"the picture is over " + std::to_string(max_picture_side) +
				       " pixels on a side",
			       true};
	stbi_uc *const pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 0);
	if (pixels == nullptr)
		return failure{"the picture does not decode", true};
	stbi_image_free(pixels);
	return bytes;
}
