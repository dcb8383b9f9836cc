// What the API answers, made from the engine's outcome: the server sends it
// and game.wasm hands it to the page that plays on its device, so the two
// answer alike by construction. The engine decides; this file words it.
#ifndef MEMORIA_GAME_ANSWERS_H
#define MEMORIA_GAME_ANSWERS_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine.h"

struct api_answer {
	int status = 0;
	nlohmann::json body;
};

// The answer to a request applied to a game, from its outcome. A change
// repeated is a 200 whose body is the answer kept for it, which the front
// end gives; an outcome that needs a verdict has none until the judge has
// ruled.
api_answer answer_of(const game &g, const request &r, const outcome &o);

// The API's error body: {"error": text, "code": its name, "params": {...}}.
nlohmann::json error_answer(const refusal &why);

// A refusal as the API answers it.
api_answer refused_answer(const refusal &why);

// The state that every player may see: never a face that no move has shown.
nlohmann::json visible_state(const game &g, std::int64_t now_ms);

// JSON text of an answer, invalid UTF-8 replaced rather than refused.
std::string json_text(const nlohmann::json &value);

// An action by the name that routes and the page give it, and back.
std::optional<action> action_named(const std::string &name);
const char *action_name(action what);

#endif
