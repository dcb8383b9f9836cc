// The deck file's checks, as every front end runs them: a table of decks,
// each one fault away from a good one, and the refusal that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "built_in_deck.h"
#include "deck.h"
#include "files.h"
#include "pictures.h"
#include "refusals.h"

using nlohmann::json;

namespace {

// A picture of `width` by `height` grey pixels, as a data: URL.
std::string picture(const char *type, int width, int height)
{
	// Only the exact type "png" builds a PNG; any other type, as "jpeg" here, builds a JPEG, and
	// data_url labels the bytes with the type given.
	const bool png = std::string(type) == "png";
	return data_url(type, png ? png_file(grey_png(width, height))
				  : jpeg_file(grey_jpeg(width, height)));
}

// A good deck: a pair of one face, pairs of two words, a picture and its word.
json good_deck()
{
	// The eight pairs the deck needs, as the "seven pairs" and "a ninth pair" cases show: index 0
	// a single face, 1 to 3 lists of two faces, 4 to 7 single words that the text cases rewrite.
	json pairs = json::array();
	// A pair of one face gives both its cards that face: the reading test expects pairs[0][0] and
	// pairs[0][1] to be "A".
	pairs.push_back({{"text", "A"}});
	pairs.push_back(json::array(
		{{{"text", "apple"}}, {{"text", "ma\u00e7\u00e3"}, {"language", "pt"}}}));
	// A picture face must carry an alt and no text or language; the alt is what read_deck gives as
	// the face's text.
	pairs.push_back(json::array({{{"picture", picture("png", 4, 3)}, {"alt", "a grey card"}},
				     {{"text", "cinza"}}}));
	pairs.push_back(json::array({{{"picture", picture("jpeg", 8, 8)}, {"alt", "a dark card"}},
				     {{"text", "escuro"}}}));
	for (const char *word : {"um", "dois", "tr\u00eas", "quatro"})
		pairs.push_back({{"text", word}});
	// The version must be the integer 1: the cases refuse 2, the string "1" and the number 1.0.
	return {{"memoria_deck", 1}, {"title", "Frutas"}, {"language", "pt-BR"}, {"pairs", pairs}};
}

// One row of the table: `change` is applied to a fresh good deck, and `refusal` need only appear
// somewhere in the reason given.
struct deck_case {
	const char *what;
	std::function<void(json &)> change;
	const char *refusal; // a part of it; nullptr for a deck taken
};

// The text limit counts characters, not bytes: 25 ASCII characters are refused, while
// widest_text's 24 characters of two bytes, 48 bytes, are taken.
const std::string long_text(25, 'x');
const std::string widest_text = [] {
	std::string t;
	for (int i = 0; i < 24; ++i)
		t += "\u00e7"; // 24 characters, 48 bytes
	return t;
}();

// The changes index pairs and faces from 0, the refusals count them from 1: a change to
// d["pairs"][4] is refused as "pair 5, face 1".
const deck_case deck_cases[] = {
	{"the good deck", [](json &) {}, nullptr},
	{"no language", [](json &d) { d.erase("language"); }, nullptr},
	{"24 characters of two bytes", [](json &d) { d["pairs"][4]["text"] = widest_text; },
	 nullptr},
	{"a pair of A and a",
	 [](json &d) {
		 // A pair's own two faces may differ only by case, while the same word again in another
		 // pair, in capitals or not, is refused further down.
		 d["pairs"][0] = json::array({{{"text", "A"}}, {{"text", "a"}}});
	 },
	 nullptr},
	{"another field", [](json &d) { d["author"] = "me"; }, "and nothing else"},
	{"version 2", [](json &d) { d["memoria_deck"] = 2; }, "memoria_deck is 1"},
	{"version \"1\"", [](json &d) { d["memoria_deck"] = "1"; }, "memoria_deck is 1"},
	{"no title", [](json &d) { d.erase("title"); }, "the title is 1 to 60"},
	{"a title of 61", [](json &d) { d["title"] = std::string(61, 't'); },
	 "the title is 1 to 60"},
	{"a title led by a space", [](json &d) { d["title"] = " Frutas"; }, "the title is"},
	{"a title ending in a no-break space", [](json &d) { d["title"] = "Frutas\u00a0"; },
	 "the title is"},
	{"a language not a tag", [](json &d) { d["language"] = "p"; }, "BCP 47"},
	{"a language of a bad subtag", [](json &d) { d["language"] = "pt-"; }, "BCP 47"},
	{"seven pairs", [](json &d) { d["pairs"].erase(7); }, "a list of 8 pairs"},
	{"a ninth pair",
	 [](json &d) {
		 // Nine pairs are refused with the same words as seven: only eight are taken.
		 d["pairs"].push_back({{"text", "nove"}});
	 },
	 "a list of 8 pairs"},
	{"a pair of one face in a list", [](json &d) { d["pairs"][1].erase(1); },
	 "pair 2: a pair is one face or a list of two"},
	{"a face's text in a list", [](json &d) { d["pairs"][4]["text"] = json::array({"um"}); },
	 "pair 5, face 1: a text is 1 to 24"},
	{"a face's field of its own", [](json &d) { d["pairs"][1][1]["note"] = "x"; },
	 "pair 2, face 2: a face holds"},
	{"a pair's faces nested",
	 [](json &d) { d["pairs"][1][1] = json::array({d["pairs"][1][1]}); },
	 "pair 2, face 2: a face is an object"},
	{"version 1.0", [](json &d) { d["memoria_deck"] = 1.0; }, "memoria_deck is 1"},
	{"a pair of three",
	 [](json &d) {
		 // A pair listed as three faces is refused as a pair, not as a face.
		 d["pairs"][1].push_back({{"text", "z"}});
	 },
	 "pair 2: a pair is one face or a list of two"},
	{"a face not an object", [](json &d) { d["pairs"][1][1] = "ma\u00e7\u00e3"; },
	 "pair 2, face 2: a face is an object"},
	{"a text of 25", [](json &d) { d["pairs"][4]["text"] = long_text; },
	 "pair 5, face 1: a text is 1 to 24"},
	{"an empty text", [](json &d) { d["pairs"][4]["text"] = ""; }, "pair 5, face 1: a text is"},
	{"a text with a line break", [](json &d) { d["pairs"][4]["text"] = "u\nm"; },
	 "pair 5, face 1: a text is"},
	{"a text with a C1 control", [](json &d) { d["pairs"][4]["text"] = "u\u0085m"; },
	 "a text is"},
	{"a text with a bidirectional override",
	 [](json &d) { d["pairs"][4]["text"] = "u\u202em"; }, "a text is"},
	{"a text's language not a tag",
	 [](json &d) { d["pairs"][1][1]["language"] = "portugu\u00eas"; },
	 "pair 2, face 2: a language"},
	{"a text and a picture", [](json &d) { d["pairs"][4]["picture"] = picture("png", 2, 2); },
	 "pair 5, face 1: a face holds"},
	{"a picture without its alt", [](json &d) { d["pairs"][2][0].erase("alt"); },
	 "pair 3, face 1: a face holds"},
	{"a picture with a language", [](json &d) { d["pairs"][2][0]["language"] = "en"; },
	 "pair 3, face 1: a face holds"},
	{"an alt of 61", [](json &d) { d["pairs"][2][0]["alt"] = std::string(61, 'a'); },
	 "an alt is 1 to 60"},
	{"a picture by address",
	 [](json &d) { d["pairs"][2][0]["picture"] = "https://example.org/a.png"; },
	 "pair 3, face 1: a picture is a data: URL"},
	{"a GIF",
	 [](json &d) {
		 // A data: URL of a type other than PNG or JPEG is refused whatever its bytes.
		 d["pairs"][2][0]["picture"] = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
	 },
	 "a data: URL of image/png"},
	{"base64 not canonical",
	 [](json &d) { d["pairs"][2][0]["picture"] = "data:image/png;base64,iVBORw0KGgp="; },
	 "a data: URL"},
	{"a PNG called a JPEG",
	 [](json &d) {
		 // substr(22) drops "data:image/png;base64,", which is 22 characters, so PNG bytes go
		 // under a JPEG label: the bytes themselves are checked, not only the label.
		 d["pairs"][2][0]["picture"] =
			 "data:image/jpeg;base64," + picture("png", 2, 2).substr(22);
	 },
	 "pair 3, face 1: the picture's bytes are not a JPEG"},
	{"a picture over 256 KiB",
	 [](json &d) {
		 // 262145 is 256 KiB (262144) plus one byte, so the limit is on the decoded bytes, and a
		 // picture of exactly 256 KiB would pass it.
		 d["pairs"][2][0]["picture"] =
			 "data:image/png;base64," + base64(std::string(262145, 'x'));
	 },
	 "over 256 KiB"},
	{"a word again, in capitals", [](json &d) { d["pairs"][5]["text"] = "MA\u00c7\u00c3"; },
	 "pair 6, face 1: it is a face of pair 2 too"},
	{"a final sigma and a capital",
	 [](json &d) {
		 // The capitals of pair 6 match pair 5's word once case is folded, the final sigma
		 // included, so the comparison folds more than ASCII.
		 d["pairs"][4]["text"] = "\u03bf\u03b4\u03bf\u03c2";
		 d["pairs"][5]["text"] = "\u039f\u0394\u039f\u03a3";
	 },
	 "pair 6, face 1: it is a face of pair 5 too"},
	{"an alt that is another pair's word", [](json &d) { d["pairs"][3][0]["alt"] = "Cinza"; },
	 "pair 4, face 1: it is a face of pair 3 too"},
	{"a picture again",
	 [](json &d) { d["pairs"][3][0]["picture"] = d["pairs"][2][0]["picture"]; },
	 "pair 4, face 1: it is a face of pair 3 too"},
};

class Decks : public testing::TestWithParam<deck_case> {};

TEST_P(Decks, AreTakenOrRefusedWithTheirFault)
{
	const deck_case &c = GetParam();
	// Each case starts from its own copy of the good deck, so no change leaks into the next case.
	json d = good_deck();
	c.change(d);
	expect_outcome(read_deck(d.dump()), c.what, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(File, Decks, testing::ValuesIn(deck_cases));

TEST(Deck, ReadsEachPairsFacesAndRefusesWhatIsNotJsonOrTooLarge)
{
	// The good deck read through: a single face read as both cards, a face's language kept, and a
	// picture face named by its alt.
	const auto read = read_deck(good_deck().dump());
	ASSERT_TRUE(read.ok());
	EXPECT_EQ(read->title, "Frutas");
	EXPECT_EQ(read->pairs[0][0].text, "A");
	EXPECT_EQ(read->pairs[0][1].text, "A");
	EXPECT_EQ(read->pairs[1][1].language, "pt");
	EXPECT_EQ(read->pairs[2][1].text, "cinza");
	EXPECT_EQ(read->pairs[2][0].text, "a grey card");
	EXPECT_EQ(read->pairs[2][0].picture.rfind("data:image/png;base64,", 0), 0U);
	const std::string text = good_deck().dump();
	// Raw files that fail before or during parsing: a key given twice, text that is not UTF-8,
	// trailing bytes, or a NUL kept by the explicit length of two.
	const std::pair<std::string, const char *> files[] = {
		{"{\"memoria_deck\": 1, \"memoria_deck\": 1}", "given twice"},
		{"[1]", "a JSON object"},
		{"{\"title\": \"\xff\"}", "a JSON object"},
		{text + std::string(max_deck_bytes, ' '), "at most 4 MiB"},
		{std::string(max_deck_bytes, '['), "a JSON object"},
		{"{\"pairs\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
		 "pair 1, face 1: a face is an object"},
		{text + "x", "a JSON object"},
		{text.substr(0, text.size() - 1) + std::string("\0}", 2), "a JSON object"},
	};
	for (const auto &[file, refusal] : files) {
		const auto refused = read_deck(file);
		ASSERT_FALSE(refused.ok()) << refusal;
		EXPECT_NE(refused.error().reason.find(refusal), std::string::npos)
			<< refused.error().reason;
	}
}

// A refusal names its fault for a program too: a code, and where and which
// limit as parameters, for the page to say it in its player's language.
TEST(Deck, RefusalsCarryTheirCodeAndParameters)
{
	// nlohmann::json dumps an object's keys in sorted order, which is why each expected params
	// string lists its keys alphabetically.
	struct coded {
		std::function<void(json &)> change;
		const char *code;
		const char *params;
	};
	const coded cases[] = {
		{[](json &d) { d["pairs"][4]["text"] = long_text; }, "bad_text",
		 R"({"face":1,"field":"text","most":24,"pair":5})"},
		{[](json &d) { d["pairs"][3][0]["picture"] = d["pairs"][2][0]["picture"]; },
		 "shared_face", R"({"face":1,"other_pair":3,"pair":4})"},
		{[](json &d) {
			 d["pairs"][2][0]["picture"] = "data:image/png;base64,iVBORw0KGgo=";
		 },
		 "bad_picture", R"({"face":1,"pair":3})"},
		{[](json &d) { d["pairs"][1][1] = 7; }, "bad_deck",
		 R"({"face":2,"pair":2,"rule":"face"})"},
		{[](json &d) { d["pairs"].erase(7); }, "bad_deck", R"({"pairs":8,"rule":"pairs"})"},
		{[](json &d) { d["author"] = "eu"; }, "bad_deck", R"({"rule":"deck_fields"})"},
		{[](json &d) { d["title"] = std::string(max_deck_bytes, 'a'); }, "deck_too_large",
		 R"({"most_mib":4})"},
	};
	for (const coded &c : cases) {
		json d = good_deck();
		c.change(d);
		const auto read = read_deck(d.dump());
		ASSERT_FALSE(read.ok()) << c.code;
		EXPECT_STREQ(refusal_code_name(read.error().code), c.code);
		EXPECT_EQ(read.error().params.dump(), c.params) << c.code;
	}
}

// The decks the project ships are taken, each from its file as it is, and
// the built-in one.
TEST(Deck, EveryShippedDeckIsTaken)
{
	int decks = 0;
	// Each file in the SHIPPED_DECKS folder is read as it is on disk; a file that cannot be read
	// stops the test.
	for (const auto &entry : std::filesystem::directory_iterator(SHIPPED_DECKS)) {
		const result<std::string> file = read_file(entry.path());
		ASSERT_TRUE(file) << file.error().reason;
		const auto read = read_deck(*file);
		EXPECT_TRUE(read.ok()) << entry.path() << ": " << (read ? "" : read.error().reason);
		++decks;
	}
	// At least two decks must have been found, so an empty or wrong folder does not pass
	// unnoticed.
	EXPECT_GE(decks, 2);
	EXPECT_TRUE(read_deck(built_in_deck_file()).ok());
}

} // namespace
