#include "deck.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "deck_reader.h"
#include "unicode.h"

using json = nlohmann::json;

namespace {

// Whether two faces would read or look alike: their words (a text, or a
// picture's alt) folded, or their pictures byte for byte.
bool alike(const deck_face &one, const deck_face &other)
{
	const auto fold = [](const std::string &text) {
		std::vector<std::uint32_t> key = characters(text);
		std::transform(key.begin(), key.end(), key.begin(), folded);
		return key;
	};
	return fold(one.text) == fold(other.text) ||
	       (!one.picture.empty() && one.picture == other.picture);
}

// The first face of one pair that reads as a face of another, if any.
std::optional<refusal> repeated_face(const deck &d)
{
	for (std::size_t p = 0; p < d.pairs.size(); ++p) {
		for (std::size_t f = 0; f < 2; ++f) {
			const deck_face &face = d.pairs[p][f];
			for (std::size_t q = 0; q < p; ++q) {
				for (const deck_face &other : d.pairs[q]) {
					if (alike(face, other))
						return card_fault(
							p, f,
							refuse(refusal_code::shared_face,
							       "it is a face of pair " +
								       std::to_string(q + 1) +
								       " too: no two pairs may "
								       "share a face",
							       {{"other_pair", q + 1}}));
				}
			}
		}
	}
	return std::nullopt;
}

} // namespace

result<deck, refusal> read_deck(const std::string &file)
{
	if (file.size() > max_deck_bytes)
		return refuse(refusal_code::deck_too_large,
			      "a deck file is at most " + std::to_string(max_deck_mib) + " MiB",
			      {{"most_mib", max_deck_mib}});
	result<deck, refusal> read = read_deck_fields(file);
	if (!read)
		return read;
	if (std::optional<refusal> repeated = repeated_face(*read))
		return *repeated;
	return read;
}

const deck_face &face_at(const deck &d, int position)
{
	// As face_of (game.h) has it for a place: the layout holds a pair at
	// positions 2k and 2k + 1.
	return d.pairs[static_cast<std::size_t>(card_value(position) - 1)]
		      [static_cast<std::size_t>(position % 2)];
}

nlohmann::json deck_form(const deck &d)
{
	json pairs = json::array();
	for (const auto &pair : d.pairs) {
		json faces = json::array();
		for (const deck_face &face : pair) {
			json f = face.picture.empty()
					 ? json{{"text", face.text}}
					 : json{{"picture", face.picture}, {"alt", face.text}};
			if (!face.language.empty())
				f["language"] = face.language;
			faces.push_back(std::move(f));
		}
		pairs.push_back(std::move(faces));
	}
	json form = {{"memoria_deck", deck_version}, {"title", d.title}, {"pairs", pairs}};
	if (!d.language.empty())
		form["language"] = d.language;
	return form;
}
