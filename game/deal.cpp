#include "deal.h"

#include <random>
#include <utility>

#include "random.h"

int card_value(int position)
{
	return position / 2 + 1;
}

namespace {

// A value below bound with no bias: draws that fall in the last, partial
// run of bound values are drawn again.
int below(std::uint64_t &state, int bound)
{
	const auto b = static_cast<std::uint64_t>(bound);
	const std::uint64_t limit = UINT64_MAX - UINT64_MAX % b;
	std::uint64_t r = next_random(state);
	while (r >= limit)
		r = next_random(state);
	return static_cast<int>(r % b);
}

} // namespace

card_deal unshuffled_deal()
{
	card_deal deal{};
	for (int p = 0; p < card_count; ++p)
		deal[static_cast<std::size_t>(p)] = p;
	return deal;
}

card_deal deal_cards(std::uint64_t seed)
{
	card_deal deal = unshuffled_deal();
	for (int i = card_count - 1; i > 0; --i)
		std::swap(deal[static_cast<std::size_t>(i)],
			  deal[static_cast<std::size_t>(below(seed, i + 1))]);
	return deal;
}

std::uint64_t random_seed()
{
	std::random_device source;
	constexpr int word_bits = 32; // what one draw of the source gives
	return (std::uint64_t{source()} << word_bits) ^ source();
}
