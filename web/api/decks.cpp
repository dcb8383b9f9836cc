#include "decks.h"

#include <nlohmann/json.hpp>

#include "built_in_deck.h"
#include "deck.h"
#include "engine.h"
#include "errors.h"
#include "digest.h"
#include "files.h"
#include "status.h"
#include "usage.h"

using nlohmann::json;

namespace {

// Shorter than a sent deck's name, and not the built-in deck's.
bool is_installed_deck_name(const std::string &name)
{
	return is_deck_name(name) && name.size() <= max_installed_deck_name &&
	       name != built_in_deck;
}

// A deck file's text as the server keeps it, or why it is left out.
result<shelved_deck> shelve(std::string bytes)
{
	const auto read = read_deck(bytes);
	if (!read)
		return read.error();
	shelved_deck shelved;
	shelved.title = read->title;
	shelved.language = read->language;
	// The digest of a file that is no secret: its version, for the cache.
	const std::string version = "sha256-" + secret_digest(bytes);
	shelved.file = make_static_file(std::move(bytes), "application/json", version);
	return shelved;
}

// The deck of one file, or why it is left out.
result<shelved_deck> shelve(const std::filesystem::path &file)
{
	if (!is_installed_deck_name(file.stem().string()))
		return failure{
			"a deck's name is 1 to 40 lower-case letters, digits or '-', and not "
			"the built-in deck's, \"" +
			std::string(built_in_deck) + "\""};
	result<std::string> bytes = read_file(file, max_deck_bytes);
	if (!bytes)
		return bytes.error();
	return shelve(std::move(*bytes));
}

} // namespace

deck_shelf shelve_decks(const std::filesystem::path &dir)
{
	deck_shelf shelf;
	result<shelved_deck> built_in = shelve(built_in_deck_file());
	if (built_in)
		shelf.emplace(built_in_deck, std::move(*built_in));
	else
		report("the built-in deck left out: " + built_in.error().reason);
	std::error_code error;
	std::filesystem::directory_iterator files(dir, error);
	if (error) {
		report("decks: " + dir.string() + ": " + error.message());
		return shelf;
	}
	for (const std::filesystem::directory_entry &entry : files) {
		if (entry.path().extension() != ".json")
			continue;
		result<shelved_deck> shelved = shelve(entry.path());
		if (!shelved)
			report("deck " + entry.path().string() +
			       " left out: " + shelved.error().reason);
		else
			shelf.emplace(entry.path().stem().string(), std::move(*shelved));
	}
	return shelf;
}

http_reply list_decks(const deck_shelf &shelf)
{
	json decks = json::array();
	for (const auto &[name, d] : shelf)
		decks.push_back({{"deck", name},
				 {"title", d.title},
				 {"language", d.language.empty() ? json() : json(d.language)}});
	return {status_ok, json_text({{"decks", decks}})};
}

http_reply serve_deck(const deck_shelf &shelf, const std::string &name, const http_request &call)
{
	const auto found = shelf.find(name);
	if (found == shelf.end())
		return refused(refusal_code::no_such_deck, "no such deck");
	return serve_file(found->second.file, call);
}
