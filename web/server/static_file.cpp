#include "static_file.h"

#include <zlib.h>

namespace {

// gzip at its best: made once at start, sent many times.
std::string gzip(const std::string &bytes)
{
	constexpr int gzip_window = 15 + 16; // the largest window, with gzip's wrapper
	constexpr int memory_level = 9;
	z_stream stream{};
	if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_window, memory_level,
			 Z_DEFAULT_STRATEGY) != Z_OK)
		return {};
	std::string packed(deflateBound(&stream, bytes.size()), '\0');
	// zlib's interface takes no const; it only reads the input.
	// NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
	stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
	stream.avail_in = static_cast<uInt>(bytes.size());
	stream.next_out = reinterpret_cast<Bytef *>(packed.data());
	stream.avail_out = static_cast<uInt>(packed.size());
	const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
	packed.resize(stream.total_out);
	deflateEnd(&stream);
	return done ? packed : std::string();
}

// The items of a header's comma-separated list, trimmed: whether `taken`
// takes any of them.
template <typename test>
bool any_item(const std::string &list, const test &taken)
{
	std::size_t start = 0;
	while (start < list.size()) {
		std::size_t end = list.find(',', start);
		if (end == std::string::npos)
			end = list.size();
		std::string item = list.substr(start, end - start);
		item.erase(0, item.find_first_not_of(" \t"));
		item.erase(item.find_last_not_of(" \t") + 1);
		if (taken(item))
			return true;
		start = end + 1;
	}
	return false;
}

// Whether Accept-Encoding takes gzip: named, without q=0.
bool takes_gzip(const std::string &accept_encoding)
{
	return any_item(accept_encoding, [](const std::string &coding) {
		const std::size_t params = coding.find(';');
		std::string name = coding.substr(0, params);
		name.erase(name.find_last_not_of(" \t") + 1);
		const bool refused = params != std::string::npos &&
				     coding.find("q=0", params) != std::string::npos &&
				     coding.find_first_of("123456789", params) == std::string::npos;
		return (name == "gzip" || name == "x-gzip") && !refused;
	});
}

// Whether If-None-Match names the ETag: one of its list, weakly compared,
// or "*".
bool names_etag(const std::string &if_none_match, const std::string &etag)
{
	return any_item(if_none_match, [&etag](const std::string &tag) {
		const bool weak = tag.rfind("W/", 0) == 0;
		return (weak ? tag.substr(2) : tag) == etag || tag == "*";
	});
}

} // namespace

static_file make_static_file(std::string bytes, std::string type, const std::string &version,
			     bool document)
{
	static_file file;
	file.type = std::move(type);
	file.document = document;
	file.etag = "\"" + version + "\"";
	file.gzipped_etag = "\"" + version + "-gzip\"";
	// A picture already compressed gains a few bytes at most: not worth a
	// second form, and a Vary that splits every cache.
	constexpr std::size_t worth_tenths = 9;
	constexpr std::size_t tenths = 10;
	std::string packed = gzip(bytes);
	if (!packed.empty() && packed.size() * tenths <= bytes.size() * worth_tenths)
		file.gzipped = std::make_shared<const std::string>(std::move(packed));
	file.bytes = std::make_shared<const std::string>(std::move(bytes));
	return file;
}

http_reply serve_file(const static_file &file, const http_request &call)
{
	const bool gzipped = file.gzipped && takes_gzip(call.header("accept-encoding"));
	http_reply reply;
	reply.type = file.type;
	reply.cache = "no-cache";
	reply.policy = file.document;
	reply.etag = gzipped ? file.gzipped_etag : file.etag;
	// The answer differs by Accept-Encoding only where there are two forms.
	if (file.gzipped)
		reply.vary = "Accept-Encoding";
	if (names_etag(call.header("if-none-match"), reply.etag)) {
		reply.status = status_not_modified;
		return reply;
	}
	reply.shared_body = gzipped ? file.gzipped : file.bytes;
	if (gzipped)
		reply.encoding = "gzip";
	return reply;
}
