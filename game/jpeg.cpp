// A JPEG's structure: its segments, each within the bytes and of its kind's
// size; only the kinds that carry pixels and colour; a frame of 8-bit
// samples that a browser draws (baseline, extended or progressive Huffman
// coding); tables within the format's rules (a Huffman table a prefix code
// of at most 256 codes); scans that name their frame's components and
// tables already given, at most 64 of them. The coded data of a scan is
// only walked to its end.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture_check.h"

namespace {

enum marker : unsigned {
	sof0 = 0xC0, // baseline
	sof1 = 0xC1, // extended sequential, Huffman
	sof2 = 0xC2, // progressive, Huffman
	dht = 0xC4,
	rst0 = 0xD0,
	rst7 = 0xD7,
	eoi = 0xD9,
	sos = 0xDA,
	dqt = 0xDB,
	dri = 0xDD,
	app0 = 0xE0,
	app1 = 0xE1,
	app2 = 0xE2,
	app13 = 0xED,
	app14 = 0xEE,
	app15 = 0xEF,
	com = 0xFE,
	fill = 0xFF,
	stuffed = 0x00,
};

constexpr std::size_t most_scans = 64;
constexpr unsigned most_blocks = 10;
constexpr unsigned most_codes = 256;
constexpr unsigned largest_dc_symbol = 11;
constexpr unsigned table_slots = 4;
constexpr unsigned last_coefficient = 63;
constexpr unsigned largest_approximation = 13;
constexpr unsigned largest_sampling = 4;
constexpr unsigned sample_bits = 8;
constexpr unsigned nibble = 4;
constexpr unsigned low_nibble = 0x0F;
constexpr unsigned code_lengths = 16;
constexpr std::size_t coefficients = 64;

failure broken(const std::string &what)
{
	return failure{"the picture's JPEG " + what, failure_kind::refused};
}

struct component {
	unsigned id = 0;
	unsigned h = 0;
	unsigned v = 0;
	unsigned table = 0;
};

// What the segments so far have given.
struct walk {
	unsigned frame = 0; // the frame's marker, once it came
	picture_size size;
	std::vector<component> components;
	std::array<bool, table_slots> quantization{};
	std::array<bool, table_slots> dc{};
	std::array<bool, table_slots> ac{};
	std::size_t scans = 0;
	bool profile = false;
};

// A segment's body: where it starts, and its length.
struct body {
	std::size_t at = 0;
	std::size_t length = 0;
	std::size_t end() const { return at + length; }
};

result<success> frame(walk &w, const picture_bytes &jpeg, body b, unsigned kind)
{
	constexpr std::size_t fixed = 6;
	constexpr std::size_t each = 3;
	if (w.frame != 0)
		return broken("has two frames");
	if (b.length < fixed || b.length != fixed + each * jpeg.at(b.at + fixed - 1))
		return broken("has a frame header of the wrong length");
	if (jpeg.at(b.at) != sample_bits)
		return broken("has samples of other than 8 bits");
	w.size = {jpeg.be16(b.at + 3), jpeg.be16(b.at + 1)};
	if (w.size.width == 0 || w.size.height == 0)
		return broken("has no pixels, or gives its height only after its pixels");
	if (w.size.width > max_picture_side || w.size.height > max_picture_side)
		return over_side();
	const unsigned count = jpeg.at(b.at + fixed - 1);
	if (count != 1 && count != 3)
		return broken("has neither 1 nor 3 colour components");
	for (std::size_t at = b.at + fixed; at < b.end(); at += each) {
		const component c{jpeg.at(at), jpeg.at(at + 1) >> nibble,
				  jpeg.at(at + 1) & low_nibble, jpeg.at(at + 2)};
		const bool again = std::any_of(w.components.begin(), w.components.end(),
					       [&c](const component &o) { return o.id == c.id; });
		if (again || c.h < 1 || c.h > largest_sampling || c.v < 1 ||
		    c.v > largest_sampling || c.table >= table_slots)
			return broken("has a component named twice, or out of JPEG's ranges");
		w.components.push_back(c);
	}
	unsigned widest = 0;
	unsigned tallest = 0;
	for (const component &c : w.components) {
		widest = std::max(widest, c.h);
		tallest = std::max(tallest, c.v);
	}
	for (const component &c : w.components) {
		if (widest % c.h != 0 || tallest % c.v != 0)
			return broken("has sampling factors that do not divide the largest");
	}
	w.frame = kind;
	return success{};
}

// Reads each table of a DQT or DHT segment, each led by a byte of its kind
// (a DQT's precision, a DHT's class), 0 or 1, and its slot: `read` checks
// the table whose bytes begin at `at`, and says where it ends.
template <typename table_reader>
result<success> each_table(const picture_bytes &jpeg, body b, const std::string &what,
			   const table_reader &read)
{
	if (b.length == 0)
		return broken("has an empty " + what + " segment");
	for (std::size_t at = b.at; at < b.end();) {
		const unsigned kind = jpeg.at(at) >> nibble;
		const unsigned slot = jpeg.at(at) & low_nibble;
		if (kind > 1 || slot >= table_slots)
			return broken("has a " + what + " table of a kind JPEG lacks");
		const result<std::size_t> end = read(at + 1, kind, slot);
		if (!end)
			return end.error();
		at = *end;
	}
	return success{};
}

result<success> quantization(walk &w, const picture_bytes &jpeg, body b)
{
	return each_table(
		jpeg, b, "quantization",
		[&](std::size_t at, unsigned precision, unsigned slot) -> result<std::size_t> {
			const std::size_t size = coefficients * (precision + 1);
			if (b.end() - at < size)
				return broken("has a quantization table cut short");
			for (std::size_t i = 0; i < coefficients; ++i) {
				if ((precision == 0 ? jpeg.at(at + i) : jpeg.be16(at + 2 * i)) == 0)
					return broken("has a quantization table with a zero");
			}
			w.quantization[slot] = true;
			return at + size;
		});
}

// Whether the code lengths give a prefix code: canonical codes, each length's
// after the last, none of all ones (as JPEG reserves those).
bool prefix_code(const picture_bytes &jpeg, std::size_t counts)
{
	std::uint32_t code = 0;
	for (unsigned length = 1; length <= code_lengths; ++length) {
		code += jpeg.at(counts + length - 1);
		if (code >= std::uint32_t{1} << length)
			return false;
		code <<= 1U;
	}
	return true;
}

// One Huffman table: its code lengths, then its symbols.
result<std::size_t> huffman_table(walk &w, const picture_bytes &jpeg, body b, std::size_t at,
				  unsigned kind, unsigned slot)
{
	if (b.end() - at < code_lengths)
		return broken("has a Huffman table cut short");
	unsigned codes = 0;
	for (std::size_t i = 0; i < code_lengths; ++i)
		codes += jpeg.at(at + i);
	if (codes == 0 || codes > most_codes)
		return broken("has a Huffman table of no codes, or of more than 256");
	if (!prefix_code(jpeg, at))
		return broken("has a Huffman table that is not a prefix code");
	at += code_lengths;
	if (b.end() - at < codes)
		return broken("has a Huffman table cut short");
	for (std::size_t i = 0; i < codes && kind == 0; ++i) {
		if (jpeg.at(at + i) > largest_dc_symbol)
			return broken("has a DC Huffman table of a symbol over 11");
	}
	if (kind == 0)
		w.dc[slot] = true;
	else
		w.ac[slot] = true;
	return at + codes;
}

result<success> huffman(walk &w, const picture_bytes &jpeg, body b)
{
	return each_table(jpeg, b, "Huffman", [&](std::size_t at, unsigned kind, unsigned slot) {
		return huffman_table(w, jpeg, b, at, kind, slot);
	});
}

// A scan's spectral selection and successive approximation: the whole
// block for a sequential frame; for a progressive one, the DC alone or a
// band of one component's AC, each refined a bit at a time.
bool legal_spectrum(const walk &w, std::size_t count, unsigned start, unsigned end, unsigned high,
		    unsigned low)
{
	if (w.frame != sof2)
		return start == 0 && end == last_coefficient && high == 0 && low == 0;
	return start <= end && end <= last_coefficient && (start == 0) == (end == 0) &&
	       (start == 0 || count == 1) && high <= largest_approximation &&
	       low <= largest_approximation && (high == 0 || high == low + 1);
}

result<success> scan(walk &w, const picture_bytes &jpeg, body b)
{
	constexpr std::size_t each = 2;
	constexpr std::size_t fixed = 4;
	if (w.frame == 0)
		return broken("has a scan before its frame");
	if (++w.scans > most_scans)
		return broken("has more than " + std::to_string(most_scans) + " scans");
	const std::size_t count = b.length == 0 ? 0 : jpeg.at(b.at);
	if (count == 0 || count > w.components.size() || b.length != fixed + each * count)
		return broken("has a scan header of the wrong length");
	const std::size_t tail = b.at + 1 + each * count;
	const unsigned start = jpeg.at(tail);
	const unsigned end = jpeg.at(tail + 1);
	const unsigned high = jpeg.at(tail + 2) >> nibble;
	const unsigned low = jpeg.at(tail + 2) & low_nibble;
	if (!legal_spectrum(w, count, start, end, high, low))
		return broken("has a scan whose spectral or approximation values its frame does "
			      "not take");
	std::vector<unsigned> named;
	unsigned blocks = 0;
	for (std::size_t at = b.at + 1; at < tail; at += each) {
		const auto c =
			std::find_if(w.components.begin(), w.components.end(),
				     [&](const component &o) { return o.id == jpeg.at(at); });
		if (c == w.components.end() ||
		    std::find(named.begin(), named.end(), c->id) != named.end())
			return broken("has a scan of a component its frame lacks, or named twice");
		named.push_back(c->id);
		blocks += count == 1 ? 1 : c->h * c->v;
		const unsigned dc = jpeg.at(at + 1) >> nibble;
		const unsigned ac = jpeg.at(at + 1) & low_nibble;
		const bool dc_used = start == 0 && high == 0;
		if (!w.quantization[c->table] || (dc_used && (dc >= table_slots || !w.dc[dc])) ||
		    (end > 0 && (ac >= table_slots || !w.ac[ac])))
			return broken("has a scan before the tables it names");
	}
	if (blocks > most_blocks)
		return broken("has more than " + std::to_string(most_blocks) +
			      " blocks in a unit of a scan");
	return success{};
}

// Where a scan's coded data ends: at the first marker that is neither a
// stuffed byte nor a restart.
result<std::size_t> coded_data_end(const picture_bytes &jpeg, std::size_t at)
{
	while (at < jpeg.size()) {
		if (jpeg.at(at) != fill) {
			++at;
			continue;
		}
		if (at + 1 >= jpeg.size())
			break;
		const unsigned next = jpeg.at(at + 1);
		if (next == fill)
			++at;
		else if (next == stuffed || (next >= rst0 && next <= rst7))
			at += 2;
		else
			return at;
	}
	return broken("is cut short in a scan");
}

// The application segments that carry colour: JFIF's header without a
// thumbnail, Adobe's colour transform, one ICC profile of at most 4 KiB.
result<success> application(walk &w, const picture_bytes &jpeg, unsigned kind, body b)
{
	using namespace std::string_view_literals;
	constexpr std::string_view jfif = "JFIF\0"sv;
	constexpr std::string_view thumbnail = "JFXX\0"sv;
	constexpr std::string_view adobe = "Adobe"sv;
	constexpr std::string_view profile = "ICC_PROFILE\0"sv;
	constexpr std::size_t jfif_size = 14;
	constexpr std::size_t thumbnail_at = 12;
	constexpr std::size_t adobe_size = 12;
	constexpr std::size_t profile_part = profile.size(); // then its number and count
	constexpr std::size_t profile_head = profile_part + 2;
	if (kind == app0 && jpeg.holds(b.at, jfif)) {
		if (b.length != jfif_size || jpeg.at(b.at + thumbnail_at) != 0 ||
		    jpeg.at(b.at + thumbnail_at + 1) != 0)
			return carries("a thumbnail");
		return success{};
	}
	if (kind == app14 && b.length == adobe_size && jpeg.holds(b.at, adobe))
		return success{};
	if (kind == app2 && b.length >= profile_head && jpeg.holds(b.at, profile)) {
		if (w.profile || jpeg.at(b.at + profile_part) != 1 ||
		    jpeg.at(b.at + profile_part + 1) != 1)
			return broken("has a colour profile in parts, or twice");
		if (b.length - profile_head > max_colour_profile)
			return failure{"the picture's colour profile is over " +
					       std::to_string(max_colour_profile) + " bytes",
				       failure_kind::refused};
		w.profile = true;
		return success{};
	}
	if (kind == app0)
		return carries(jpeg.holds(b.at, thumbnail) ? "a thumbnail" : "an APP0 segment");
	if (kind == app1)
		return carries("EXIF or XMP (an APP1 segment)");
	if (kind == app13)
		return carries("Photoshop's data (an APP13 segment)");
	return carries("an APP" + std::to_string(kind - app0) + " segment");
}

result<success> segment(walk &w, const picture_bytes &jpeg, unsigned kind, body b)
{
	switch (kind) {
	case sof0:
	case sof1:
	case sof2:
		return frame(w, jpeg, b, kind);
	case dqt:
		return quantization(w, jpeg, b);
	case dht:
		return huffman(w, jpeg, b);
	case dri:
		return b.length == 2 ? result<success>(success{})
				     : broken("has a restart interval of the wrong length");
	case sos:
		return scan(w, jpeg, b);
	case com:
		return carries("a comment");
	default:
		break;
	}
	if (kind >= app0 && kind <= app15)
		return application(w, jpeg, kind, b);
	return broken("has a segment that a card's picture does not take (lossless, "
		      "hierarchical or arithmetic coding, or another marker)");
}

// Where the marker at `at` ends, after any fill bytes before its kind.
result<std::size_t> marker_end(const picture_bytes &jpeg, std::size_t at)
{
	if (at < jpeg.size() && jpeg.at(at) != fill)
		return broken("has bytes between its segments");
	while (at < jpeg.size() && jpeg.at(at) == fill)
		++at;
	if (at >= jpeg.size())
		return broken("has no end");
	return at + 1;
}

} // namespace

result<picture_size> jpeg_structure(const picture_bytes &jpeg)
{
	using namespace std::string_view_literals;
	if (!jpeg.holds(0, "\xFF\xD8\xFF"sv))
		return failure{"the picture's bytes are not a JPEG", failure_kind::refused};
	walk w;
	std::size_t at = 2;
	for (;;) {
		const result<std::size_t> marked = marker_end(jpeg, at);
		if (!marked)
			return marked.error();
		at = *marked;
		const unsigned kind = jpeg.at(at - 1);
		if (kind == eoi) {
			if (w.scans == 0)
				return broken("has no scan");
			if (at != jpeg.size())
				return broken("has bytes after its end");
			return w.size;
		}
		if (jpeg.size() - at < 2 || jpeg.be16(at) < 2 || jpeg.be16(at) > jpeg.size() - at)
			return broken("has a segment that runs past its end");
		const body b{at + 2, jpeg.be16(at) - std::size_t{2}};
		if (const result<success> read = segment(w, jpeg, kind, b); !read)
			return read.error();
		at = b.end();
		if (kind == sos) {
			const result<std::size_t> end = coded_data_end(jpeg, at);
			if (!end)
				return end.error();
			at = *end;
		}
	}
}
