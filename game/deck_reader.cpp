// Reading a deck file: its fields, one by one, each checked by its rule.
#include "deck_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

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

// The rule of a text field: "title", "text" or "alt".
refusal text_rule(const std::string &field, std::size_t most)
{
	const std::string what = field == "title" ? "the title"
				 : field == "alt" ? "an alt"
						  : "a text";
	return refuse(
		refusal_code::bad_text,
		what + " is 1 to " + std::to_string(most) +
			" characters, with no white space at its ends and no control characters",
		{{"field", field}, {"most", most}});
}

// A rule of the deck's shape: its name, which `params` carries as "rule"
// for a client to word it, and its text.
struct shape_rule {
	const char *name;
	const char *text;
};

refusal deck_fault(const shape_rule &rule)
{
	return refuse(refusal_code::bad_deck, rule.text, {{"rule", rule.name}});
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

const shape_rule not_json{"json", "a deck file is a JSON object in UTF-8"};
const shape_rule not_a_face{"face",
			    "a face is an object, {\"text\": …} or {\"picture\": …, \"alt\": …}"};
const shape_rule face_fields{
	"face_fields",
	"a face holds a text (and its language) or a picture and its alt, and nothing else"};
const shape_rule deck_fields{
	"deck_fields", "a deck holds memoria_deck, title, language and pairs, and nothing else"};
const shape_rule given_twice{"twice", "a field is given twice"};
const shape_rule not_a_tag{"language", "a language is a BCP 47 tag such as pt or en-GB"};
const shape_rule not_a_picture{"picture",
			       "a picture is a data: URL of image/png or image/jpeg in base64"};

refusal pairs_rule()
{
	return refuse(refusal_code::bad_deck,
		      "pairs is a list of " + std::to_string(pair_count) + " pairs",
		      {{"rule", "pairs"}, {"pairs", pair_count}});
}

refusal version_rule()
{
	return refuse(refusal_code::bad_deck,
		      "memoria_deck is " + std::to_string(deck_version) +
			      ", the version of the deck's format",
		      {{"rule", "version"}, {"version", deck_version}});
}

// A face's fields as the file gives them, each a string.
struct given_face {
	std::optional<std::string> text;
	std::optional<std::string> language;
	std::optional<std::string> picture;
	std::optional<std::string> alt;
};

result<deck_face, refusal> checked_face(given_face &given)
{
	deck_face face;
	if (given.text && !given.picture && !given.alt) {
		if (!fits(*given.text, max_face_text))
			return text_rule("text", max_face_text);
		if (given.language && !is_language_tag(*given.language))
			return deck_fault(not_a_tag);
		face.text = std::move(*given.text);
		face.language = given.language.value_or("");
		return face;
	}
	if (!given.picture || !given.alt || given.text || given.language)
		return deck_fault(face_fields);
	if (!fits(*given.alt, max_alt_text))
		return text_rule("alt", max_alt_text);
	if (const result<std::string> bytes = read_picture(*given.picture); !bytes)
		return refuse(refusal_code::bad_picture, bytes.error().reason);
	face.text = std::move(*given.alt);
	face.picture = std::move(*given.picture);
	return face;
}

// Reads a deck file event by event, knowing the deck's shape: it keeps only
// the deck, and stops at the first thing out of its shape (an unknown or
// repeated field, a value of the wrong kind, a ninth pair, a third face,
// anything deeper), so that no file costs more than its deck.
class deck_reader : public json::json_sax_t {
public:
	// The deck read, or the first fault found.
	result<deck, refusal> read(const std::string &file) &&
	{
		const bool whole = json::sax_parse(file, this);
		if (fault_ || !whole)
			return fault_.value_or(deck_fault(not_json));
		return std::move(deck_);
	}

	bool null() override { return misplaced(); }
	bool boolean(bool /*value*/) override { return misplaced(); }
	bool number_integer(json::number_integer_t value) override
	{
		return where_ == level::deck && key_ == "memoria_deck" && value == deck_version
			       ? field_read()
			       : misplaced();
	}
	bool number_unsigned(json::number_unsigned_t value) override
	{
		const bool one = value == static_cast<json::number_unsigned_t>(deck_version);
		return number_integer(one ? deck_version : -1);
	}
	bool number_float(json::number_float_t /*value*/, const std::string & /*text*/) override
	{
		return misplaced();
	}
	bool binary(json::binary_t & /*value*/) override { return misplaced(); }

	bool string(std::string &value) override
	{
		if (where_ == level::face)
			return face_string(value);
		if (where_ != level::deck)
			return misplaced();
		if (key_ == "title" && fits(value, max_deck_title))
			deck_.title = std::move(value);
		else if (key_ == "language" && is_language_tag(value))
			deck_.language = std::move(value);
		else
			return misplaced();
		return field_read();
	}

	bool start_object(std::size_t /*elements*/) override
	{
		if (where_ == level::file)
			return go(level::deck);
		const bool one_face = where_ == level::pairs && pairs_ < pair_count;
		if (!one_face && !(where_ == level::pair && faces_ < 2))
			return misplaced();
		face_ = {};
		one_face_ = one_face;
		if (one_face)
			faces_ = 0;
		return go(level::face);
	}

	bool key(std::string &name) override
	{
		const bool in_deck = where_ == level::deck;
		static const std::vector<std::string> deck_keys = {"memoria_deck", "title",
								   "language", "pairs"};
		static const std::vector<std::string> face_keys = {"text", "language", "picture",
								   "alt"};
		const std::vector<std::string> &known = in_deck ? deck_keys : face_keys;
		std::vector<std::string> &seen = in_deck ? deck_keys_seen_ : face_keys_seen_;
		if (std::find(known.begin(), known.end(), name) == known.end())
			return in_deck ? stop(deck_fault(deck_fields))
				       : stop(card_fault(pairs_, faces_, deck_fault(face_fields)));
		if (std::find(seen.begin(), seen.end(), name) != seen.end())
			return stop(deck_fault(given_twice));
		seen.push_back(name);
		key_ = std::move(name);
		return true;
	}

	bool end_object() override
	{
		if (where_ == level::deck)
			return end_deck();
		result<deck_face, refusal> face = checked_face(face_);
		face_keys_seen_.clear();
		if (!face)
			return stop(card_fault(pairs_, faces_, face.error()));
		deck_.pairs[pairs_][faces_] = std::move(*face);
		if (!one_face_) {
			++faces_;
			return go(level::pair);
		}
		deck_.pairs[pairs_][1] = deck_.pairs[pairs_][0];
		++pairs_;
		return go(level::pairs);
	}

	bool start_array(std::size_t /*elements*/) override
	{
		if (where_ == level::deck && key_ == "pairs")
			return go(level::pairs);
		if (where_ == level::pairs && pairs_ < pair_count) {
			faces_ = 0;
			return go(level::pair);
		}
		return misplaced();
	}

	bool end_array() override
	{
		if (where_ == level::pairs) {
			if (pairs_ != pair_count)
				return stop(pairs_rule());
			return field_read();
		}
		if (faces_ != 2)
			return stop(pair_rule());
		++pairs_;
		return go(level::pairs);
	}

	bool parse_error(std::size_t /*position*/, const std::string & /*last_token*/,
			 const nlohmann::detail::exception & /*error*/) override
	{
		return stop(deck_fault(not_json));
	}

private:
	// Where the next event falls: the file's one value, the deck's fields,
	// the list of pairs, a pair's list of faces, a face's fields.
	enum class level { file, deck, pairs, pair, face };

	bool go(level to)
	{
		where_ = to;
		return true;
	}

	bool stop(refusal why)
	{
		if (!fault_)
			fault_ = std::move(why);
		return false;
	}

	bool field_read()
	{
		where_ = level::deck;
		return true;
	}

	refusal pair_rule() const
	{
		return refuse(refusal_code::bad_deck,
			      "pair " + std::to_string(pairs_ + 1) +
				      ": a pair is one face or a list of two",
			      {{"rule", "pair"}, {"pair", pairs_ + 1}});
	}

	// A value that is not what its place takes: the fault its place names.
	bool misplaced()
	{
		switch (where_) {
		case level::file:
			return stop(deck_fault(not_json));
		case level::pairs:
			return stop(pairs_ == pair_count
					    ? pairs_rule()
					    : card_fault(pairs_, 0, deck_fault(not_a_face)));
		case level::pair:
			return stop(faces_ == 2
					    ? pair_rule()
					    : card_fault(pairs_, faces_, deck_fault(not_a_face)));
		case level::face:
			return stop(card_fault(pairs_, faces_, face_rule()));
		case level::deck:
			break;
		}
		if (key_ == "memoria_deck")
			return stop(version_rule());
		if (key_ == "title")
			return stop(text_rule("title", max_deck_title));
		if (key_ == "language")
			return stop(deck_fault(not_a_tag));
		return stop(pairs_rule());
	}

	refusal face_rule() const
	{
		if (key_ == "text")
			return text_rule("text", max_face_text);
		if (key_ == "alt")
			return text_rule("alt", max_alt_text);
		return deck_fault(key_ == "language" ? not_a_tag : not_a_picture);
	}

	bool face_string(std::string &value)
	{
		std::optional<std::string> &field = key_ == "text"       ? face_.text
						    : key_ == "language" ? face_.language
						    : key_ == "picture"  ? face_.picture
									 : face_.alt;
		field = std::move(value);
		return true;
	}

	bool end_deck()
	{
		const auto has = [this](const char *name) {
			return std::find(deck_keys_seen_.begin(), deck_keys_seen_.end(), name) !=
			       deck_keys_seen_.end();
		};
		if (!has("memoria_deck"))
			return stop(version_rule());
		if (!has("title"))
			return stop(text_rule("title", max_deck_title));
		if (!has("pairs"))
			return stop(pairs_rule());
		where_ = level::file;
		return true;
	}

	deck deck_;
	std::optional<refusal> fault_;
	level where_ = level::file;
	std::string key_; // the field whose value comes next
	std::vector<std::string> deck_keys_seen_;
	std::vector<std::string> face_keys_seen_;
	given_face face_;
	bool one_face_ = false; // the face is its pair's only one
	std::size_t pairs_ = 0; // read whole
	std::size_t faces_ = 0; // of the pair being read
};

} // namespace

refusal card_fault(std::size_t pair, std::size_t face, refusal why)
{
	why.reason = "pair " + std::to_string(pair + 1) + ", face " + std::to_string(face + 1) +
		     ": " + why.reason;
	why.params["pair"] = pair + 1;
	why.params["face"] = face + 1;
	return why;
}

result<deck, refusal> read_deck_fields(const std::string &file)
{
	// The JSON reader takes a NUL for the end of the text.
	if (file.find('\0') != std::string::npos)
		return deck_fault(not_json);
	return deck_reader().read(file);
}
