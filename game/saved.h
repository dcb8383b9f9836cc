// A game's whole state as JSON, secrets included: how a front end keeps a
// game (the page's offline games in the browser) and hands it back. Reading
// checks every value, so that a damaged record is refused with its reason,
// never played.
#ifndef MEMORIA_GAME_SAVED_H
#define MEMORIA_GAME_SAVED_H

#include <nlohmann/json.hpp>

#include "failure.h"
#include "game.h"

nlohmann::json saved_form(const game &g);

result<game> read_saved(const nlohmann::json &saved);

#endif
