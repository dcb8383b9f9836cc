// The picture checks on arbitrary bytes, read as a PNG and as a JPEG:
// whatever the bytes, each check ends, reads nothing past them, and takes a
// picture only of a size a card may wear.
#include <cstdint>
#include <string_view>

#include "picture_check.h"
#include "property.h"

namespace {

void check(const result<picture_size> &read)
{
	if (!read) {
		require(!read.error().reason.empty(), "a refusal says why");
		return;
	}
	require(read->width >= 1 && read->width <= max_picture_side && read->height >= 1 &&
			read->height <= max_picture_side,
		"a picture taken is of a size a card wears");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	// The fuzzer's own buffer, so that a read past its end is caught.
	const picture_bytes read(std::string_view(reinterpret_cast<const char *>(data), size));
	check(png_structure(read));
	check(jpeg_structure(read));
	return 0;
}
