// Writes table.js, what the page must know of the game and of this server,
// from their one home each: the places, players, names and levels of the
// engine, the API's routes and its refusals' bodies, and the page's files.
// The build runs it, so the page never holds a second copy; it works where game.wasm
// was not built.
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "answers.h"
#include "deck.h"
#include "options.h"
#include "routes.h"
#include "sql.h"
#include "store.h"
#include "unicode.h"

namespace {

// How long a game played on the device is kept once nobody changes it.
constexpr int offline_kept_days = 30;
// A request that the page has had no answer to in this long is taken as
// lost: past the server's own waits on its store and on its judge, with a
// margin for the network.
constexpr auto network_margin = std::chrono::seconds(3);
constexpr auto request_deadline =
	database_wait + std::chrono::milliseconds(default_judge_timeout_ms) + network_margin;

int write_table()
{
	using nlohmann::json;
	json levels = json::array();
	for (int level = 1; level < level_count; ++level)
		levels.push_back(level_name(static_cast<computer_level>(level)));
	json routes = json::array();
	for (const route &r : api_routes())
		routes.push_back({{"method", r.method},
				  {"pattern", "^" + route_pattern(r) + "$"},
				  {"name", r.name}});
	// The characters that no name may hold, as the engine's rule has them.
	json forbidden = json::array();
	for (const character_range r : forbidden_ranges)
		forbidden.push_back({r.first, r.last});
	json files = json::array();
	for (const page_file &f : page_file_list())
		files.push_back(
			{{"path", f.path[1] == '\0' ? "./" : f.path + 1}, {"built", f.built}});
	const json table = {
		{"places", card_count},
		{"maxPlayers", max_players},
		{"nameBytes", max_name_bytes},
		{"nameForbidden", forbidden},
		{"levels", levels},
		{"routes", routes},
		{"notFound", error_answer(refuse(refusal_code::no_such_path, not_found_text))},
		{"notAllowed",
		 error_answer(refuse(refusal_code::method_not_allowed, not_allowed_text))},
		{"files", files},
		{"offlineKeptDays", offline_kept_days},
		{"requestDeadlineMs",
		 std::chrono::duration_cast<std::chrono::milliseconds>(request_deadline).count()},
		{"deck",
		 {{"builtIn", built_in_deck},
		  // A deck a player sent, as the server names it: by its digest.
		  {"sentPrefix", sent_deck_prefix},
		  {"title", max_deck_title},
		  {"text", max_face_text},
		  {"alt", max_alt_text},
		  {"language", max_language_tag},
		  {"pictureBytes", max_picture_bytes},
		  {"pictureSide", max_picture_side},
		  {"fileBytes", max_deck_bytes},
		  // A deck is sent as a large body: it has as long as the
		  // server gives one at the lowest rate it takes.
		  {"sendMs", std::chrono::milliseconds(large_body_most).count()}}}};
	std::cout << "// Made by the build from the engine and the server's routes: what the\n"
		     "// page must know of them. Not to be edited.\n"
		     "self.TABLE = Object.freeze("
		  << table.dump(2) << ");\n";
	return std::cout.good() ? 0 : 1;
}

} // namespace

int main()
{
	try {
		return write_table();
	} catch (const std::exception &e) {
		std::cerr << "page_table: " << e.what() << "\n";
		return 1;
	}
}
