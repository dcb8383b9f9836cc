// The engine as a WebAssembly module, for the page that plays with no
// server: the page hands it a request as the server would get it (the
// action its route names, the body's raw text) with the game as it keeps
// it, and gets back what the server would answer and the game to keep.
// Every verdict is memoria.wasm's: for the second card of a move the module
// names the two board positions, and the page hands back what the judge
// wrote with the same request, which the module reads as the server reads
// it. Nothing here is written twice in
// JavaScript. The module makes no system call: the three WASI calls it
// imports (fd_write, fd_seek, fd_close) are named only by the C++ library's
// path to abort, and the page answers them ENOSYS.
//
// The exchange, one JSON text each way through the module's memory:
//   in:  {"action", "game" (as kept, or null), "body", "now", and for a
//         create "id" and "seed"; when the judge was asked, its reply
//         "record" and its "console", as text}
//   A game kept by the page before the engine ran there is brought to the
//   engine's form with {"action": "legacy", "legacy": the old record}.
//   out: {"status", "answer"; "game" and "version" when the game changed;
//         "repeat_of" for the version whose kept answer is the answer;
//         "judge": [first, second] when the judge must rule first}
//   A deck file goes in as its own text, through deck_answer(), and comes
//   back as {"status", "answer": the deck, or {"error"}}.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "body.h"
#include "deck.h"
#include "answers.h"
#include "engine.h"
#include "reply.h"
#include "saved.h"
#include "status.h"

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

using nlohmann::json;

namespace {

std::string &input()
{
	static std::string text;
	return text;
}

std::string &output()
{
	static std::string text;
	return text;
}

json reply_of(const game &g, const request &r, const outcome &o)
{
	const api_answer given = answer_of(g, r, o);
	json reply = {{"status", given.status}, {"answer", given.body}};
	switch (o.is) {
	case outcome::kind::repeated:
		reply["repeat_of"] = o.repeat_of;
		break;
	case outcome::kind::needs_verdict:
		reply["judge"] = {judge_position(g, o.move.first),
				  judge_position(g, o.move.second)};
		break;
	default:
		if (o.after)
			reply["game"] = saved_form(*o.after);
		if (o.change)
			reply["version"] = o.change->version;
	}
	return reply;
}

json refused(const refusal &why)
{
	const api_answer given = refused_answer(why);
	return {{"status", given.status}, {"answer", given.body}};
}

json refused(const outcome &o)
{
	return refused(*o.refused);
}

// A game kept on the page that the engine cannot read back.
json damaged()
{
	return refused(refuse(refusal_code::damaged_game, "the kept game is damaged"));
}

// The game a create starts: its ID and seed are the page's to draw.
result<game> fresh_game(const json &in)
{
	const auto id = in.find("id");
	const auto seed = in.find("seed");
	if (id == in.end() || !id->is_string() || seed == in.end() || !seed->is_string())
		return failure{"a new game needs an ID and a seed", failure_kind::refused};
	json saved = saved_form(new_game(id->get<std::string>(), 0));
	saved["seed"] = *seed;
	result<game> g = read_saved(saved);
	if (g)
		g->deal = deal_cards(g->seed);
	return g;
}

std::int64_t integer_in(const json &record, const char *key)
{
	const auto at = record.find(key);
	return at != record.end() && at->is_number_integer() ? at->get<std::int64_t>() : 0;
}

// A game that the page kept before it ran the engine: its seed as two
// 32-bit words, its players, its moves [first, second, verdict, message],
// its card face up and its times. The engine plays it again from its deal.
json legacy(const json &record)
{
	const auto seed = record.find("seed");
	const auto players = record.find("players");
	const auto moves = record.find("moves");
	if (!record.is_object() || !record.contains("id") || !record["id"].is_string() ||
	    seed == record.end() || !seed->is_array() || seed->size() != 2 ||
	    !(*seed)[0].is_number_unsigned() || !(*seed)[1].is_number_unsigned() ||
	    players == record.end() || !players->is_array() || players->empty() ||
	    players->size() > max_players || moves == record.end() || !moves->is_array())
		return damaged();
	constexpr int word_bits = 32;
	game g = new_game(record["id"].get<std::string>(),
			  ((*seed)[0].get<std::uint64_t>() << word_bits) |
				  (*seed)[1].get<std::uint64_t>());
	g.players.clear();
	for (const json &p : *players) {
		player seated;
		if (p.is_object() && p.contains("computer") && p["computer"].is_string())
			seated.computer = level_named(p["computer"].get<std::string>())
						  .value_or(computer_level::none);
		else if (p.is_object() && p.contains("name") && p["name"].is_string())
			seated.name = p["name"].get<std::string>();
		g.players.push_back(seated);
	}
	for (const json &m : *moves) {
		if (!m.is_array() || m.size() < 3 || !m[0].is_number_integer() ||
		    !m[1].is_number_integer() || !m[2].is_number_integer())
			return damaged();
		request r;
		r.what = action::move;
		const judged_move move{m[0].get<int>(), m[1].get<int>()};
		const std::string message =
			m.size() > 3 && m[3].is_string() ? m[3].get<std::string>() : "";
		outcome o = apply_verdict(g, r, move, m[2].get<int>(), message);
		if (!o.after)
			return damaged();
		g = std::move(*o.after);
	}
	const auto pending = integer_in(record, "pending");
	if (pending >= 0 && pending < card_count && record.contains("pending") &&
	    record["pending"].is_number_integer()) {
		request r;
		r.what = action::flip;
		r.first = static_cast<int>(pending);
		outcome o = apply(g, r);
		if (o.after)
			g = std::move(*o.after);
	}
	g.made_ms = integer_in(record, "made_ms");
	g.changed_ms = integer_in(record, "changed_ms");
	g.started_ms = integer_in(record, "started_ms");
	g.paused_ms = integer_in(record, "paused_ms");
	g.paused_since_ms = integer_in(record, "paused_since_ms");
	return {{"status", status_ok}, {"answer", json::object()}, {"game", saved_form(g)}};
}

// A deck file checked as the server checks it: the deck as read, or why
// it is refused.
json read_deck_file(const std::string &file)
{
	const auto read = read_deck(file);
	if (!read)
		return refused(read.error());
	return {{"status", status_ok}, {"answer", deck_form(*read)}};
}

json handle(const json &in)
{
	if (!in.is_object() || !in.contains("action") || !in["action"].is_string())
		return refused(refuse(refusal_code::bad_body, "the request is not the engine's"));
	if (in["action"] == "legacy")
		return legacy(in.contains("legacy") ? in["legacy"] : json());
	const std::optional<action> what = action_named(in["action"].get<std::string>());
	if (!what || *what == action::seat || *what == action::rematch)
		return refused(server_only());
	const bool has_body = in.contains("body") && in["body"].is_string();
	result<request, refusal> r =
		read_body(*what, has_body ? in["body"].get<std::string>() : "");
	if (!r)
		return refused(r.error());
	if (r->devices)
		return refused(server_only());
	if (in.contains("now") && in["now"].is_number_integer())
		r->now_ms = in["now"].get<std::int64_t>();
	if (*what != action::create && (!in.contains("game") || in["game"].is_null()))
		return refused(no_such_game());
	result<game> g = *what == action::create ? fresh_game(in) : read_saved(in["game"]);
	if (!g)
		return refused(refuse(refusal_code::damaged_game, g.error()));
	if (in.contains("judge_failed"))
		return refused(judge_failed(false));
	const outcome o = apply(*g, *r);
	// With what the judge wrote (its reply record and its console, as
	// text), the move that the request asked it about is judged by it and
	// applied: the page hands back the request it made.
	if (o.is == outcome::kind::needs_verdict && in.contains("record") &&
	    in["record"].is_string() && in.contains("console") && in["console"].is_string()) {
		const result<judgement> judged = judgement_of(
			in["record"].get<std::string>(), in["console"].get<std::string>(),
			judge_position(*g, o.move.first), judge_position(*g, o.move.second));
		if (!judged)
			return refused(judge_failed(false));
		return reply_of(*g, *r,
				apply_verdict(*g, *r, o.move, judged->verdict, judged->message));
	}
	return reply_of(*g, *r, o);
}

} // namespace

// Room for the next request's text, of this many bytes.
EXPORT(request_buffer) char *request_buffer(std::size_t size)
{
	input().assign(size, '\0');
	return input().data();
}

// Answers the request in the buffer; the answer's text is at the address
// returned, answer_size bytes long.
EXPORT(answer) const char *answer()
{
	output() = json_text(handle(json::parse(input(), nullptr, false)));
	return output().data();
}

// Checks the deck file whose text is in the buffer as it is, not wrapped in
// a request: the deck reader stops at its first fault, and a file never
// costs more than its own bytes. The answer is read as answer()'s.
EXPORT(deck_answer) const char *deck_answer()
{
	output() = json_text(read_deck_file(input()));
	return output().data();
}

EXPORT(answer_size) std::size_t answer_size()
{
	return output().size();
}
