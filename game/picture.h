// A card's picture as a deck file carries it: a data: URL of a PNG or a
// JPEG in base64, checked by its structure (picture_check.h) and never
// decoded here: a browser decodes it, in its own sandbox. A file that
// claims to be a picture and is not, that carries more than its pixels and
// colour, or that would inflate past its pixels, is refused.
#ifndef MEMORIA_GAME_PICTURE_H
#define MEMORIA_GAME_PICTURE_H

#include <string>

#include "failure.h"

// The picture's bytes, or why the URL holds no picture a card may wear: not
// a data: URL of image/png or image/jpeg in canonical base64, over the size
// cap, bytes that are not the type it claims or break its structure, or
// over the side cap.
result<std::string> read_picture(const std::string &url);

#endif
