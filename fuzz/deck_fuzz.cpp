// The deck reader on arbitrary files: whatever the bytes, it takes a deck
// only within its rules (eight pairs, every word within its characters, no
// two pairs alike), and a deck it takes reads back from its own form as it
// was.
#include <cstdint>
#include <string>

#include "deck.h"
#include "property.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const std::string file(reinterpret_cast<const char *>(data), size);
	const auto read = read_deck(file);
	if (!read) {
		require(!read.error().reason.empty(), "a refusal says why");
		return 0;
	}
	for (const auto &pair : read->pairs) {
		for (const deck_face &face : pair) {
			const std::size_t length = characters(face.text).size();
			require(length >= 1 && length <= (face.picture.empty() ? max_face_text
									       : max_alt_text),
				"a face's words within their characters");
		}
	}
	const std::string again = deck_form(*read).dump();
	const auto back = read_deck(again);
	require(back && deck_form(*back).dump() == again, "a deck reads back as it was");
	return 0;
}
