// A file served as the web serves one: read once at start, compressed once,
// and every answer shares its bytes. A browser keeps it and asks whether it
// changed (Cache-Control: no-cache and an ETag), and is told 304 when it has
// not; a browser that takes gzip gets the smaller form, with an ETag of its
// own, since the two are different bytes.
#ifndef MEMORIA_WEB_SERVER_STATIC_FILE_H
#define MEMORIA_WEB_SERVER_STATIC_FILE_H

#include <memory>
#include <string>

#include "http_server.h"

struct static_file {
	std::string type;
	// A page or a worker: its answers carry the content policy, which a
	// script, a style sheet or a picture has no use for.
	bool document = false;
	std::shared_ptr<const std::string> bytes;
	std::shared_ptr<const std::string> gzipped; // none when gzip gains nothing
	std::string etag;                           // quoted
	std::string gzipped_etag;
};

// The file of these bytes, its version (unquoted: a digest of them) naming
// both of its forms.
static_file make_static_file(std::string bytes, std::string type, const std::string &version,
			     bool document = false);

// The answer to a GET of it: the form the request accepts, or 304 when
// If-None-Match names that form's ETag.
http_reply serve_file(const static_file &file, const http_request &call);

#endif
