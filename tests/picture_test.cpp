// A picture's structure, as every front end checks it: a table of PNGs and
// JPEGs, each one change away from a good one, and the refusal that names
// the change; no decoder is asked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "picture.h"
#include "pictures.h"
#include "refusals.h"

namespace {

using png_change = std::function<void(std::vector<png_chunk> &)>;
using jpeg_change = std::function<void(std::vector<jpeg_segment> &)>;

// Checks that read_picture takes or refuses a picture by its PNG or JPEG structure alone. Each
// picture_cases row starts from the grey picture that grey_png or grey_jpeg gives as a list of
// chunks or segments, applies one change, then serialises it with png_file or jpeg_file into a
// data URL. expect_outcome then checks the result against a fragment of the expected refusal, or
// against acceptance when the fragment is nullptr. url is a callable, so a picture is built only
// when its case calls it. The rows rely on the grey layouts: chunk 0 is IHDR, chunk 1 IDAT and the
// last IEND; segment 0 is a quantization table, 1 the frame, 2 a Huffman table and 3 the scan.
struct picture_case {
	const char *what;
	std::function<std::string()> url;
	const char *refusal; // a part of it; nullptr for a picture taken
};

std::string png(const png_change &change, int width = 16, int height = 8)
{
	// The change edits the chunk list of the grey picture of the given size before it is
	// serialised.
	std::vector<png_chunk> chunks = grey_png(width, height);
	change(chunks);
	return data_url("png", png_file(chunks));
}

std::string jpeg(const jpeg_change &change, int width = 16, int height = 8)
{
	std::vector<jpeg_segment> segments = grey_jpeg(width, height);
	change(segments);
	return data_url("jpeg", jpeg_file(segments));
}

void insert(std::vector<png_chunk> &c, std::size_t at, const char *type, std::string data)
{
	// Inserts before index at; inserting several chunks at 1 puts each new one ahead of the
	// earlier ones, right after IHDR.
	c.insert(c.begin() + static_cast<long>(at), {type, std::move(data)});
}

void before_frame(std::vector<jpeg_segment> &s, jpeg_segment added)
{
	// Puts the segment first, ahead of every segment of the grey JPEG, the frame included.
	s.insert(s.begin(), std::move(added));
}

jpeg_segment huffman(unsigned kind, std::vector<unsigned char> counts, unsigned symbol = 0)
{
	// The body is the class-and-table byte kind, 16 code counts for lengths 1 to 16 (padded with
	// zeros), then one symbol per code, all equal to symbol. huffman(0x10, {3}) asks for three
	// 1-bit codes where only two exist, and {2} uses both, the second being all ones.
	std::string body(1, static_cast<char>(kind));
	counts.resize(16);
	unsigned codes = 0;
	for (const unsigned char n : counts) {
		body += static_cast<char>(n);
		codes += n;
	}
	return {0xC4, body + std::string(codes, static_cast<char>(symbol)), ""};
}

// A progressive frame of `scans` scans: the DC's, then the AC's of one band
// again and again.
std::vector<jpeg_segment> progressive(std::vector<jpeg_segment> s, std::size_t scans)
{
	// Segment 1, the frame, becomes progressive, and segment 3 becomes the first scan. Each added
	// scan carries one byte after its header, so progressive(s, 64) yields 64 scans and
	// progressive(s, 65) one too many.
	s[1].marker = 0xC2;
	s[3].body = std::string("\x01\x01\x00\x00\x00\x00", 6);
	for (std::size_t i = 1; i < scans; ++i)
		s.push_back(
			{0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6), std::string(1, '\x3F')});
	return s;
}

// The head of a frame body shared by two rows, each appending its own component entries.
const std::string frame_of_three = std::string("\x08\x00\x08\x00\x10\x03", 6);

const picture_case picture_cases[] = {
	{"a grey PNG", [] { return png([](auto &) {}); }, nullptr},
	{"a PNG with its colour chunks",
	 [] {
		 return png([](auto &c) {
			 // Each chunk inserted at 1 lands before the previous one, so the order becomes IHDR,
			 // pHYs, iCCP, gAMA, sRGB, IDAT; the 4096-byte profile sits at the limit and is taken.
			 insert(c, 1, "sRGB", std::string(1, '\0'));
			 insert(c, 1, "gAMA", std::string(4, '\1'));
			 insert(c, 1, "iCCP", std::string(4096, 'p'));
			 insert(c, 1, "pHYs", std::string(9, '\1'));
		 });
	 },
	 nullptr},
	{"an interlaced PNG", [] { return png([](auto &c) { c[0].data[12] = 1; }); }, nullptr},
	{"a PNG's IDAT in two",
	 [] {
		 return png([](auto &c) {
			 // Splits IDAT's data at byte 10 into two adjacent IDAT chunks, which must still be
			 // taken.
			 insert(c, 2, "IDAT", c[1].data.substr(10));
			 c[1].data.resize(10);
		 });
	 },
	 nullptr},
	{"a palette PNG",
	 [] {
		 return png([](auto &c) {
			 // IHDR byte 9 is the PNG colour type and 3 means palette, so a 6-byte PLTE, two
			 // entries of three bytes, is added.
			 c[0].data[9] = 3;
			 insert(c, 1, "PLTE", std::string(6, 'p'));
		 });
	 },
	 nullptr},
	{"a PNG called a JPEG", [] { return "data:image/jpeg;" + png([](auto &) {}).substr(15); },
	 "not a JPEG"},
	{"a PNG's wrong CRC",
	 [] {
		 std::string bytes = png_file(grey_png(4, 4));
		 // IEND is 12 bytes and IDAT's CRC the 4 before it, so 20 from the end falls inside IDAT's
		 // data, whose CRC then no longer matches.
		 bytes[bytes.size() - 20] ^= 1;
		 return data_url("png", bytes);
	 },
	 "CRC is wrong (IDAT)"},
	{"a chunk past the end",
	 [] { return data_url("png", png_file(grey_png(4, 4)).substr(0, 50)); },
	 "runs past its end"},
	{"a chunk type of a digit", [] { return png([](auto &c) { c[2].type = "IEN1"; }); },
	 "four letters"},
	{"IHDR not first",
	 [] { return png([](auto &c) { insert(c, 0, "sRGB", std::string(1, '\0')); }); },
	 "does not open with IHDR"},
	{"IHDR of 14 bytes", [] { return png([](auto &c) { c[0].data += '\0'; }); }, "13 bytes"},
	{"a side of 1025", [] { return png([](auto &) {}, 1025, 1); }, "over 1024 pixels"},
	{"no pixels", [] { return png([](auto &) {}, 0, 1); }, "has no pixels"},
	{"RGB of 4 bits",
	 [] {
		 return png([](auto &c) {
			 // Bit depth 4 (byte 8) with colour type 2, RGB, which PNG allows only at 8 or 16
			 // bits.
			 c[0].data[8] = 4;
			 c[0].data[9] = 2;
		 });
	 },
	 "bit depth"},
	{"an interlace of 2", [] { return png([](auto &c) { c[0].data[12] = 2; }); },
	 "interlace method"},
	{"a palette PNG without PLTE", [] { return png([](auto &c) { c[0].data[9] = 3; }); },
	 "no PLTE chunk before"},
	{"a palette of 3 at 1 bit",
	 [] {
		 return png([](auto &c) {
			 // At bit depth 1 a palette holds at most 2 entries, but this 9-byte PLTE holds 3.
			 c[0].data[8] = 1;
			 c[0].data[9] = 3;
			 insert(c, 1, "PLTE", std::string(9, 'p'));
		 });
	 },
	 "no palette has"},
	{"IDAT apart",
	 [] {
		 return png([](auto &c) {
			 // IDAT split as in the two-part case, with an sRGB chunk between the halves.
			 insert(c, 2, "IDAT", c[1].data.substr(10));
			 insert(c, 2, "sRGB", std::string(1, '\0'));
			 c[1].data.resize(10);
		 });
	 },
	 "sRGB chunk twice, or after its pixels"},
	{"a preset dictionary", [] { return png([](auto &c) { c[1].data[1] = '\x20'; }); },
	 "zlib header"},
	{"a bomb: more compressed bytes than pixels",
	 [] { return png([](auto &c) { c[1].data += std::string(2000, '\0'); }, 1, 1); },
	 "more compressed data than its pixels need"},
	{"a text chunk",
	 [] { return png([](auto &c) { insert(c, 1, "tEXt", std::string("Author\0me", 9)); }); },
	 "carries a chunk tEXt"},
	{"EXIF", [] { return png([](auto &c) { insert(c, 1, "eXIf", "MM"); }); },
	 "carries a chunk eXIf"},
	{"a profile of 4097",
	 [] { return png([](auto &c) { insert(c, 1, "iCCP", std::string(4097, 'p')); }); },
	 "colour profile is over 4096 bytes"},
	{"gAMA twice",
	 [] {
		 return png([](auto &c) {
			 insert(c, 1, "gAMA", std::string(4, '\1'));
			 insert(c, 1, "gAMA", std::string(4, '\1'));
		 });
	 },
	 "gAMA chunk twice"},
	{"bytes after IEND", [] { return data_url("png", png_file(grey_png(2, 2)) + "x"); },
	 "bytes after its end"},
	{"no IEND", [] { return png([](auto &c) { c.pop_back(); }); }, "no IEND"},

	{"a grey JPEG", [] { return jpeg([](auto &) {}); }, nullptr},
	{"JFIF, Adobe's and a colour profile",
	 [] {
		 return jpeg([](auto &s) {
			 // An APP0 JFIF, an APP14 Adobe and an APP2 colour profile of exactly 4096 bytes, all
			 // ahead of the frame; all three must be taken.
			 before_frame(s, {0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14), ""});
			 before_frame(s, {0xEE, std::string("Adobe\0\144\0\0\0\0\1", 12), ""});
			 before_frame(
				 s, {0xE2,
				     std::string("ICC_PROFILE\0\1\1", 14) + std::string(4096, 'p'),
				     ""});
		 });
	 },
	 nullptr},
	{"a progressive JPEG", [] { return jpeg([](auto &s) { s = progressive(s, 64); }); },
	 nullptr},
	{"a JPEG called a PNG", [] { return "data:image/png;" + jpeg([](auto &) {}).substr(16); },
	 "not a PNG"},
	{"765 codes",
	 [] {
		 return jpeg([](auto &s) {
			 // Three lengths of 255 codes each make 765, over the 256 a table may hold.
			 s[2] = huffman(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255});
		 });
	 },
	 "more than 256"},
	{"a table not a prefix code",
	 [] { return jpeg([](auto &s) { s[2] = huffman(0x10, {3}); }); }, "not a prefix code"},
	{"a code of all ones", [] { return jpeg([](auto &s) { s[2] = huffman(0x00, {2}); }); },
	 "not a prefix code"},
	{"a DC symbol of 12",
	 [] { return jpeg([](auto &s) { s.insert(s.begin() + 2, huffman(0x01, {1}, 12)); }); },
	 "symbol over 11"},
	{"EXIF",
	 [] {
		 return jpeg([](auto &s) {
			 before_frame(s, {0xE1, std::string("Exif\0\0MM", 8), ""});
		 });
	 },
	 "EXIF or XMP"},
	{"a comment", [] { return jpeg([](auto &s) {
				   before_frame(s, {0xFE, "hello", ""});
			   }); },
	 "carries a comment"},
	{"a JFIF thumbnail",
	 [] {
		 return jpeg([](auto &s) {
			 before_frame(s,
				      {0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\1\1rgb", 17), ""});
		 });
	 },
	 "carries a thumbnail"},
	{"Photoshop's data",
	 [] { return jpeg([](auto &s) {
		      before_frame(s, {0xED, "Photoshop 3.0", ""});
	      }); },
	 "APP13"},
	{"a profile of 4097",
	 [] {
		 return jpeg([](auto &s) {
			 // Same as the profile that is taken, but one byte longer: 4097.
			 before_frame(
				 s, {0xE2,
				     std::string("ICC_PROFILE\0\1\1", 14) + std::string(4097, 'p'),
				     ""});
		 });
	 },
	 "colour profile is over 4096 bytes"},
	{"a profile in two parts",
	 [] {
		 return jpeg([](auto &s) {
			 before_frame(s, {0xE2, std::string("ICC_PROFILE\0\1\2", 14) + "pp", ""});
		 });
	 },
	 "in parts, or twice"},
	{"lossless", [] { return jpeg([](auto &s) { s[1].marker = 0xC3; }); }, "lossless"},
	{"two frames",
	 [] {
		 return jpeg([](auto &s) {
			 // A copy of the frame inserted right after it gives two frames.
			 const jpeg_segment f = s[1];
			 s.insert(s.begin() + 1, f);
		 });
	 },
	 "two frames"},
	{"a height given later", [] { return jpeg([](auto &) {}, 8, 0); }, "height only after"},
	{"a side of 1025", [] { return jpeg([](auto &) {}, 1025, 8); }, "over 1024 pixels"},
	{"12-bit samples", [] { return jpeg([](auto &s) { s[1].body[0] = 12; }); },
	 "other than 8 bits"},
	{"two components",
	 [] {
		 return jpeg([](auto &s) {
			 s[1].body = std::string("\x08\0\x08\0\x08\x02\x01\x11\0\x02\x11\0", 12);
		 });
	 },
	 "neither 1 nor 3"},
	{"sampling of 3 beside 2",
	 [] {
		 return jpeg([](auto &s) {
			 s[1].body =
				 frame_of_three + std::string("\x01\x31\0\x02\x21\0\x03\x11\0", 9);
		 });
	 },
	 "do not divide"},
	{"a quantization table with a zero", [] { return jpeg([](auto &s) { s[0].body[9] = 0; }); },
	 "with a zero"},
	{"a quantization table cut short",
	 [] { return jpeg([](auto &s) { s[0].body.pop_back(); }); }, "cut short"},
	{"a scan of a component the frame lacks",
	 [] { return jpeg([](auto &s) { s[3].body[1] = 9; }); }, "its frame lacks"},
	{"a scan before its tables", [] { return jpeg([](auto &s) { std::swap(s[2], s[3]); }); },
	 "before the tables"},
	{"a sequential scan of part of a block",
	 [] { return jpeg([](auto &s) { s[3].body[4] = 10; }); }, "spectral or approximation"},
	{"a progressive scan of DC and AC",
	 [] {
		 return jpeg([](auto &s) {
			 // Made progressive, then one byte of the first scan's header is changed so the scan
			 // covers DC and AC together, which a progressive scan may not.
			 s = progressive(s, 2);
			 s[3].body[4] = 5;
		 });
	 },
	 "spectral or approximation"},
	{"65 scans", [] { return jpeg([](auto &s) { s = progressive(s, 65); }); },
	 "more than 64 scans"},
	{"18 blocks in a unit",
	 [] {
		 return jpeg([](auto &s) {
			 // The frame's sampling makes, per the row's name, 18 blocks in a unit, past the limit
			 // of 10; the scan header is rewritten to go with the new frame.
			 s[1].body =
				 frame_of_three + std::string("\x01\x44\0\x02\x11\0\x03\x11\0", 9);
			 s[3].body = std::string("\x03\x01\0\x02\0\x03\0\0\x3F\0", 10);
		 });
	 },
	 "more than 10 blocks"},
	{"a segment past the end",
	 [] { return data_url("jpeg", jpeg_file(grey_jpeg(8, 8)).substr(0, 30)); },
	 "runs past its end"},
	{"bytes after EOI", [] { return data_url("jpeg", jpeg_file(grey_jpeg(8, 8)) + "x"); },
	 "bytes after its end"},
	{"no EOI",
	 [] {
		 // Drops the last two bytes, the EOI marker, so the file ends inside the scan.
		 std::string b = jpeg_file(grey_jpeg(8, 8));
		 return data_url("jpeg", b.substr(0, b.size() - 2));
	 },
	 "cut short in a scan"},
	{"no scan", [] { return jpeg([](auto &s) { s.pop_back(); }); }, "has no scan"},
};

class Pictures : public testing::TestWithParam<picture_case> {};

TEST_P(Pictures, AreTakenOrRefusedByTheirStructure)
{
	const picture_case &c = GetParam();
	expect_outcome(read_picture(c.url()), c.what, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Structure, Pictures, testing::ValuesIn(picture_cases));

} // namespace
