/*
 * Answers questions about a game's state without changing it: card values and faces from the deal,
 * checks on names, the leaders, playing time and the kind of game that bests are kept for. It also
 * keeps one process-wide offset that unix_ms adds to the system clock.
 */
#include "game.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "unicode.h"

int value_at(const game &g, int place)
{
	return card_value(g.deal[static_cast<std::size_t>(place)]);
}

int face_of(const game &g, int place)
{
	// memoria's layout holds a pair at positions 2k and 2k + 1.
	return g.deal[static_cast<std::size_t>(place)] % 2;
}

bool is_player_name(const std::string &name)
{
	const std::vector<std::uint32_t> text = characters(name);
	// The limit counts bytes, not characters, so a name of multi-byte characters holds fewer than
	// 40.
	return !name.empty() && name.size() <= max_name_bytes &&
	       std::none_of(text.begin(), text.end(), forbidden_in_text);
}

bool is_deck_name(const std::string &name)
{
	return !name.empty() && name.size() <= max_deck_name &&
	       name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

bool finished(const game &g)
{
	return g.pairs_left == 0;
}

bool on_devices(const game &g)
{
	return !g.seated.empty();
}

bool paused(const game &g)
{
	return g.paused_since_ms > 0;
}

bool computers_turn(const game &g)
{
	// Checking the turn's bounds before indexing makes an out-of-range turn count as not the
	// computer's.
	return !finished(g) && g.turn >= 0 && g.turn < static_cast<int>(g.players.size()) &&
	       g.players[static_cast<std::size_t>(g.turn)].computer != computer_level::none;
}

std::vector<int> leaders(const game &g)
{
	// Since `most` starts at 0, a game where nobody has a pair makes every player a leader.
	int most = 0;
	for (const player &p : g.players)
		most = std::max(most, p.pairs);
	std::vector<int> best;
	for (std::size_t i = 0; i < g.players.size(); ++i) {
		if (g.players[i].pairs == most)
			best.push_back(static_cast<int>(i));
	}
	return best;
}

std::int64_t playing_ms(const game &g, std::int64_t now_ms)
{
	if (g.started_ms == 0)
		return 0;
	// Example: started at 1000, now 9000, 2000 paused before and paused since 8000 gives 9000 -
	// 1000 - 2000 - 1000 = 5000. A finished game stops at its last change.
	const std::int64_t end = finished(g) ? g.changed_ms : now_ms;
	const std::int64_t pausing = paused(g) ? now_ms - g.paused_since_ms : 0;
	return std::max<std::int64_t>(0, end - g.started_ms - g.paused_ms - pausing);
}

namespace {

// Set once, before any thread asks the time.
std::atomic<std::int64_t> clock_ahead_ms{0};

} // namespace

void set_clock_ahead(std::int64_t ms)
{
	clock_ahead_ms = ms;
}

std::int64_t unix_ms()
{
	using namespace std::chrono;
	return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
	       clock_ahead_ms.load(std::memory_order_relaxed);
}

std::string kind_of(const game &g)
{
	// A game on two devices never has bests kept.
	if (on_devices(g))
		return "";
	if (g.players.size() == 1)
		return "alone";
	if (g.players.size() == 2 && g.players[0].computer == computer_level::none &&
	    g.players[1].computer != computer_level::none)
		return level_name(g.players[1].computer);
	return "";
}

namespace {

const char *const level_names[level_count] = {"", "easy", "medium", "hard"};

} // namespace

std::optional<computer_level> level_named(const std::string &name)
{
	// Starting at 1 means no name ever maps to none.
	for (int i = 1; i < level_count; ++i) {
		if (name == level_names[i])
			return static_cast<computer_level>(i);
	}
	return std::nullopt;
}

const char *level_name(computer_level level)
{
	// none maps to the empty string.
	return level_names[static_cast<int>(level)];
}
