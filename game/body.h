// Reading a request's JSON body strictly, as the server and the page that
// plays on its device both do, with the same refusals: an object of the
// fields its request takes and nothing else, no key twice, no -0, integers
// where integers are asked. A body that is read two ways by two readers is
// a body that can mean two things.
#ifndef MEMORIA_GAME_BODY_H
#define MEMORIA_GAME_BODY_H

#include <string>

#include "engine.h"
#include "refusal.h"

// The request that the body of an action asks for, or why the body is
// refused. An empty body is an empty object.
// - flip: "place"; move: "first" and "second"; each a place 0 to 15.
// - computer, pause, resume, seat: no field of their own.
// - Each of those may name the "version" it was made from.
// - create: empty or {} for a game alone, or only "players", one to four
//   of them, each an object holding only a "name" (1 to 40 bytes, no
//   control characters, C0 or C1, and no bidirectional controls) for a
//   person or a "computer" level ("easy",
//   "medium", "hard"); at least one a person; and optionally "devices": 2,
//   for two people each on a device of their own.
// - show reads no body.
result<request, refusal> read_body(action what, const std::string &body);

// Whether JSON text has a key twice in one object, at any depth: a reader
// would keep one of the two, and another reader the other.
bool has_repeated_key(const std::string &json_text);

#endif
