// Pictures drawn for the tests without an encoder: a grey PNG of stored
// deflate blocks and a grey baseline JPEG whose blocks code nothing but
// their DC, each made of parts (chunks, segments) that a test may change
// one at a time before they are put together.
#ifndef MEMORIA_TESTS_PICTURES_H
#define MEMORIA_TESTS_PICTURES_H

#include <string>
#include <vector>

struct png_chunk {
	std::string type;
	std::string data;
};

// IHDR (8-bit grey), one IDAT of the rows, IEND.
std::vector<png_chunk> grey_png(int width, int height);
// The signature, then each chunk with its length and CRC.
std::string png_file(const std::vector<png_chunk> &chunks);
// Rows in zlib's stored blocks.
std::string stored_zlib(const std::string &raw);

struct jpeg_segment {
	unsigned marker;
	std::string body;  // after its length
	std::string coded; // for a scan, the coded data after it
};

// DQT, SOF0 of one grey component, DHT (a DC and an AC table of one code
// each), SOS and its coded blocks.
std::vector<jpeg_segment> grey_jpeg(int width, int height);
// SOI, each segment with its length, EOI.
std::string jpeg_file(const std::vector<jpeg_segment> &segments);

std::string base64(const std::string &bytes);
// "data:image/TYPE;base64,...".
std::string data_url(const char *type, const std::string &bytes);

#endif
