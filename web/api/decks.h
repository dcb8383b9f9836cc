// The decks a server offers: the built-in deck and the deck files of one
// folder, each checked by the engine's reader when the server starts,
// listed at /api/decks and served whole at /decks/NAME.json with an ETag, so that a browser and its
// service worker may keep one and ask only whether it changed.
#ifndef MEMORIA_WEB_API_DECKS_H
#define MEMORIA_WEB_API_DECKS_H

#include <filesystem>
#include <map>
#include <string>

#include "http_server.h"
#include "static_file.h"

struct shelved_deck {
	std::string title;
	std::string language;
	static_file file; // the file's bytes, served as they are, its SHA-256 its version
};

// By name: the file's name without ".json".
using deck_shelf = std::map<std::string, shelved_deck>;

// The built-in deck, then every NAME.json of the folder, NAME of 1 to 40 lower-case letters,
// digits and '-'. A deck that cannot be read, is misnamed or breaks a rule
// is named on stderr with its reason and left out: it never stops a server.
deck_shelf shelve_decks(const std::filesystem::path &dir);

// {"decks": [{"deck", "title", "language"}, ...]}, by name.
http_reply list_decks(const deck_shelf &shelf);

// The deck's file, or 304 when the request's If-None-Match names its ETag,
// or 404.
http_reply serve_deck(const deck_shelf &shelf, const std::string &name, const http_request &call);

#endif
