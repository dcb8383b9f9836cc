// The decks a browser sends, for a game of its own on the server: kept by
// their digest, each read and checked once as every deck is, within the caps
// of its browser, its address and the server; served back whole to the
// devices that play them.
#ifndef MEMORIA_WEB_API_SENT_DECKS_H
#define MEMORIA_WEB_API_SENT_DECKS_H

#include <string>

#include "games.h"

// Keeps the deck file that the body holds, once read and checked as every
// deck is, by its digest: {"deck": "sha256-HEX", "title", "language"}.
http_reply send_deck(game_service &s, http_request call);

// A sent deck's file, with its name for an ETag; 304 when `if_none_match`
// names it, for a file whose name is its digest never changes.
http_reply serve_sent_deck(game_service &s, const std::string &name,
			   const std::string &if_none_match);

#endif
