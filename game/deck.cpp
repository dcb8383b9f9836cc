#include "deck.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "body.h"
#include "picture.h"
#include "unicode.h"

using json = nlohmann::json;

namespace {

// A text of 1 to `most` characters, none forbidden, no white space at its
// ends.
bool fits(const std::string &text, std::size_t most)
{
	const std::vector<std::uint32_t> chars = characters(text);
	return !chars.empty() && chars.size() <= most &&
	       std::none_of(chars.begin(), chars.end(), forbidden_in_text) &&
	       !is_white_space(chars.front()) && !is_white_space(chars.back());
}

std::string text_rule(const char *what, std::size_t most)
{
	return std::string(what) + " is 1 to " + std::to_string(most) +
	       " characters, with no white space at its ends and no control characters";
}

// A BCP 47 tag in its general shape: a language of 2 to 8 letters, then
// subtags of 1 to 8 letters and digits, each after a '-'.
bool is_language_tag(const std::string &tag)
{
	constexpr std::size_t longest_subtag = 8;
	const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
	const auto digit = [](char c) { return c >= '0' && c <= '9'; };
	if (tag.size() > max_language_tag)
		return false;
	std::size_t from = 0;
	for (bool first = true;; first = false) {
		const std::size_t end = std::min(tag.find('-', from), tag.size());
		const std::size_t length = end - from;
		const bool letters_only = std::all_of(tag.begin() + static_cast<long>(from),
						      tag.begin() + static_cast<long>(end), letter);
		const bool alphanumeric = std::all_of(
			tag.begin() + static_cast<long>(from), tag.begin() + static_cast<long>(end),
			[&](char c) { return letter(c) || digit(c); });
		if (length < (first ? 2U : 1U) || length > longest_subtag ||
		    !(first ? letters_only : alphanumeric))
			return false;
		if (end == tag.size())
			return true;
		from = end + 1;
	}
}

// Whether the object holds only the fields named.
bool holds_only(const json &object, std::initializer_list<const char *> names)
{
	return std::all_of(object.items().begin(), object.items().end(), [&](const auto &field) {
		return std::any_of(names.begin(), names.end(),
				   [&](const char *name) { return field.key() == name; });
	});
}

const json *field(const json &object, const char *name)
{
	const auto at = object.find(name);
	return at == object.end() ? nullptr : &*at;
}

result<deck_face> read_face(const json &given)
{
	if (!given.is_object())
		return failure{"a face is an object, {\"text\": …} or {\"picture\": …, \"alt\": …}",
			       true};
	deck_face face;
	const json *text = field(given, "text");
	const json *picture = field(given, "picture");
	const json *alt = field(given, "alt");
	const json *language = field(given, "language");
	if (text != nullptr && holds_only(given, {"text", "language"})) {
		if (!text->is_string() ||
		    !fits(face.text = text->get<std::string>(), max_face_text))
			return failure{text_rule("a text", max_face_text), true};
		if (language != nullptr &&
		    (!language->is_string() ||
		     !is_language_tag(face.language = language->get<std::string>())))
			return failure{"a language is a BCP 47 tag such as pt or en-GB", true};
		return face;
	}
	if (picture == nullptr || alt == nullptr || !holds_only(given, {"picture", "alt"}))
		return failure{"a face holds a text (and its language) or a picture and its alt, "
			       "and nothing else",
			       true};
	if (!alt->is_string() || !fits(face.text = alt->get<std::string>(), max_alt_text))
		return failure{text_rule("an alt", max_alt_text), true};
	if (!picture->is_string())
		return failure{"a picture is a data: URL of image/png or image/jpeg in base64",
			       true};
	face.picture = picture->get<std::string>();
	if (const result<std::string> bytes = read_picture(face.picture); !bytes)
		return bytes.error();
	return face;
}

std::string where(std::size_t pair, std::size_t face)
{
	return "pair " + std::to_string(pair + 1) + ", face " + std::to_string(face + 1) + ": ";
}

result<std::array<deck_face, 2>> read_pair(const json &given, std::size_t pair)
{
	const bool two = given.is_array();
	if (two && given.size() != 2)
		return failure{"pair " + std::to_string(pair + 1) +
				       ": a pair is one face or a list of two",
			       true};
	std::array<deck_face, 2> faces;
	for (std::size_t f = 0; f < (two ? 2U : 1U); ++f) {
		result<deck_face> face = read_face(two ? given[f] : given);
		if (!face)
			return failure{where(pair, f) + face.error().reason, true};
		faces[f] = std::move(*face);
	}
	if (!two)
		faces[1] = faces[0];
	return faces;
}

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
std::optional<std::string> repeated_face(const deck &d)
{
	for (std::size_t p = 0; p < d.pairs.size(); ++p) {
		for (std::size_t f = 0; f < 2; ++f) {
			const deck_face &face = d.pairs[p][f];
			for (std::size_t q = 0; q < p; ++q) {
				for (const deck_face &other : d.pairs[q]) {
					if (alike(face, other))
						return where(p, f) + "it is a face of pair " +
						       std::to_string(q + 1) +
						       " too: no two pairs may share a face";
				}
			}
		}
	}
	return std::nullopt;
}

} // namespace

result<deck> read_deck(const std::string &file)
{
	if (file.size() > max_deck_bytes)
		return failure{"a deck file is at most " + std::to_string(max_deck_mib) + " MiB",
			       true};
	const json given = json::parse(file, nullptr, false);
	if (given.is_discarded() || !given.is_object())
		return failure{"a deck file is a JSON object in UTF-8", true};
	if (has_repeated_key(file))
		return failure{"a field is given twice", true};
	if (!holds_only(given, {"memoria_deck", "title", "language", "pairs"}))
		return failure{"a deck holds memoria_deck, title, language and pairs, and nothing "
			       "else",
			       true};
	const json *version = field(given, "memoria_deck");
	if (version == nullptr || !version->is_number_integer() || *version != deck_version)
		return failure{"memoria_deck is " + std::to_string(deck_version) +
				       ", the version of the deck's format",
			       true};
	deck d;
	const json *title = field(given, "title");
	if (title == nullptr || !title->is_string() ||
	    !fits(d.title = title->get<std::string>(), max_deck_title))
		return failure{text_rule("the title", max_deck_title), true};
	const json *language = field(given, "language");
	if (language != nullptr &&
	    (!language->is_string() || !is_language_tag(d.language = language->get<std::string>())))
		return failure{"a language is a BCP 47 tag such as pt or en-GB", true};
	const json *pairs = field(given, "pairs");
	if (pairs == nullptr || !pairs->is_array() || pairs->size() != d.pairs.size())
		return failure{"pairs is a list of " + std::to_string(d.pairs.size()) + " pairs",
			       true};
	for (std::size_t p = 0; p < d.pairs.size(); ++p) {
		result<std::array<deck_face, 2>> pair = read_pair((*pairs)[p], p);
		if (!pair)
			return pair.error();
		d.pairs[p] = std::move(*pair);
	}
	if (const std::optional<std::string> repeated = repeated_face(d))
		return failure{*repeated, true};
	return d;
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
