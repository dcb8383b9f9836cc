#include "board_text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "unicode.h"
#include "text.h"

namespace {

// A place as one word names it: a row letter and a column number, A1 to D4,
// in either case, or a board position 0 to 15.
std::optional<int> place_in(const std::string &word)
{
	if (word.size() == 2) {
		const char row = static_cast<char>(word[0] | 0x20); // lower case
		const char column = word[1];
		if (row >= 'a' && row <= 'd' && column >= '1' && column <= '4')
			return (row - 'a') * 4 + (column - '1');
	}
	const std::optional<unsigned> number = number_in<unsigned>(word);
	return number && *number < static_cast<unsigned>(card_count)
		       ? std::optional<int>(static_cast<int>(*number))
		       : std::nullopt;
}

// A word the player typed, as a refusal may quote it: short and printable,
// never a sequence the terminal would act on.
std::string quoted(const std::string &word)
{
	constexpr std::size_t longest = 12;
	constexpr char del = 0x7F;
	const bool plain =
		word.size() <= longest &&
		std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < del; });
	return plain ? "\"" + word + "\"" : "that";
}

// The words of a line, split at blanks; a word of two places written
// together ("a1b2") is two.
std::vector<std::string> words_of(const std::string &line)
{
	std::vector<std::string> words;
	std::size_t at = 0;
	while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
		const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
		std::string word = line.substr(at, end - at);
		constexpr std::size_t joined = 4;
		if (word.size() == joined && place_in(word.substr(0, 2)) &&
		    place_in(word.substr(2)) &&
		    !std::isdigit(static_cast<unsigned char>(word[0]))) {
			words.push_back(word.substr(0, 2));
			word = word.substr(2);
		}
		words.push_back(word);
		at = end;
	}
	return words;
}

} // namespace

result<request> read_entry(const std::string &line)
{
	const std::vector<std::string> words = words_of(line);
	if (words.empty())
		return failure{"type two places, for example: A1 B2 (or 0 5)"};
	int places[2] = {-1, -1};
	for (std::size_t i = 0; i < words.size() && i < 2; ++i) {
		const std::optional<int> place = place_in(words[i]);
		if (!place)
			return failure{quoted(words[i]) +
				       " is not a place: places run from A1 to D4 (or 0 to 15)"};
		places[i] = *place;
	}
	if (words.size() != 2)
		return failure{words.size() == 1
				       ? "one place is half a move: type two, for example: A1 B2"
				       : "a move is two places, no more: for example: A1 B2"};
	request r;
	r.what = action::move;
	r.first = places[0];
	r.second = places[1];
	return r;
}

std::string face_words(const game &g, int place, const deck *cards)
{
	return cards != nullptr ? face_at(*cards, g.deal[static_cast<std::size_t>(place)]).text
				: std::to_string(value_at(g, place));
}

std::string draw_board(const game &g, int up_first, int up_second, const deck *cards)
{
	std::string out;
	for (int p = 0; p < card_count; ++p) {
		const std::string value = face_words(g, p, cards);
		const std::string number = (p < 10 ? " " : "") + std::to_string(p);
		// A value is one digit, padded to the places' width; a face is
		// given whole.
		const std::string pad = cards == nullptr ? " " : "";
		if (p == up_first || p == up_second)
			out.append(" (").append(pad).append(value).append(")");
		else if (g.found[static_cast<std::size_t>(p)])
			out.append("  ").append(pad).append(value).append(" ");
		else
			out += " [" + number + "]";
		if (p % 4 == 3)
			out += "\n";
	}
	return out;
}

std::string place_name(int place)
{
	return {static_cast<char>('A' + place / 4), static_cast<char>('1' + place % 4)};
}

namespace {

// The colours of a drawn board: bold, and faint or red or green for the
// cards' states; empty when the terminal has no colour.
struct shade {
	const char *down, *up, *miss, *found, *end;
};

// The characters of a face's cell, within which it is centred.
constexpr std::size_t face_cell = 16;

// A face's words in its cell: cut with an ellipsis where longer, centred.
std::string in_cell(const std::string &words)
{
	const std::vector<std::uint32_t> chars = characters(words);
	std::string shown = words;
	std::size_t length = chars.size();
	if (length > face_cell) {
		// Up to the start of the last character that fits before the ellipsis.
		std::size_t bytes = 0;
		for (std::size_t i = 0; i + 1 < face_cell; ++i)
			bytes += utf8_length(chars[i]);
		shown = words.substr(0, bytes) + "\xE2\x80\xA6";
		length = face_cell;
	}
	const std::size_t left = (face_cell - length) / 2;
	return std::string(left, ' ') + shown + std::string(face_cell - length - left, ' ');
}

std::string card_text(const game &g, int p, const table_shown &shown, const shade &c)
{
	if (shown.cards != nullptr) {
		const std::string words = in_cell(face_words(g, p, shown.cards));
		if (p == shown.first || p == shown.second)
			return std::string(shown.missed ? c.miss : c.up) + "(" + words + ")" +
			       c.end;
		if (g.found[static_cast<std::size_t>(p)])
			return std::string(c.found) + " " + words + " " + c.end;
		return std::string(c.down) + "[" + in_cell(place_name(p)) + "]" + c.end;
	}
	const std::string value = std::to_string(value_at(g, p));
	if (p == shown.first || p == shown.second)
		return std::string(shown.missed ? c.miss : c.up) + "(  " + value + " )" + c.end;
	if (g.found[static_cast<std::size_t>(p)])
		return std::string(c.found) + "   " + value + "  " + c.end;
	return std::string(c.down) + "[ " + place_name(p) + " ]" + c.end;
}

} // namespace

std::string draw_table(const game &g, const table_shown &shown)
{
	static const shade plain = {"", "", "", "", ""};
	static const shade coloured = {"\x1b[2m", "\x1b[1;33m", "\x1b[1;31m", "\x1b[32m",
				       "\x1b[0m"};
	const shade &c = shown.colour ? coloured : plain;
	std::string out;
	for (int p = 0; p < card_count; ++p) {
		out += (p % 4 == 0 ? "  " : " ") + card_text(g, p, shown, c);
		if (p % 4 == 3)
			out += "\n";
	}
	return out;
}

const std::string &name_of_turn(const game &g)
{
	return g.players[static_cast<std::size_t>(g.turn)].name;
}

std::string scores(const game &g)
{
	std::string line = "pairs:";
	for (const player &p : g.players)
		line += " " + p.name + " " + std::to_string(p.pairs) +
			(&p == &g.players.back() ? "" : ",");
	return line + "\n";
}

std::string ending(const game &g)
{
	std::string all = "All " + std::to_string(pair_count) + " pairs found in " +
			  std::to_string(g.moves) + " moves.\n";
	if (g.players.size() == 1)
		return all;
	const std::vector<int> best = leaders(g);
	const player &first = g.players[static_cast<std::size_t>(best[0])];
	if (best.size() == 1)
		return all + first.name + " wins with " + std::to_string(first.pairs) + " pairs.\n";
	std::string names;
	for (std::size_t i = 0; i < best.size(); ++i)
		names += (i == 0                 ? ""
			  : i + 1 == best.size() ? " and "
						 : ", ") +
			 g.players[static_cast<std::size_t>(best[i])].name;
	return all + "A draw: " + names + ", " + std::to_string(first.pairs) + " pairs each.\n";
}

// What stays on the terminal's own screen once a game is over or left.
std::string summary_of(const game &g)
{
	if (finished(g))
		return ending(g) + (g.players.size() > 1 ? scores(g) : "");
	return "Game left after " + std::to_string(g.moves) + " moves, " +
	       std::to_string(pair_count - g.pairs_left) + " pairs found.\n" +
	       (g.players.size() > 1 ? scores(g) : "");
}
