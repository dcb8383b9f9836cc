// The deck reader alone on a deck file: how long read_deck takes over the
// file, the median of so many reads, and its bytes a second.
// usage: deck_read FILE [READS]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "deck.h"
#include "files.h"

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::cerr << "usage: deck_read FILE [READS]\n";
		return 2;
	}
	const result<std::string> read = read_file(argv[1], max_deck_bytes);
	if (!read) {
		std::cerr << "deck_read: " << read.error().reason << "\n";
		return 1;
	}
	const std::string &file = *read;
	const int reads = argc > 2 ? std::atoi(argv[2]) : 31;
	std::vector<double> ms;
	bool taken = false;
	for (int i = 0; i < reads; ++i) {
		const auto began = std::chrono::steady_clock::now();
		taken = read_deck(file).ok();
		ms.push_back(std::chrono::duration<double, std::milli>(
				     std::chrono::steady_clock::now() - began)
				     .count());
	}
	std::sort(ms.begin(), ms.end());
	const double median = ms[ms.size() / 2];
	std::cout << file.size() << " bytes, " << (taken ? "taken" : "refused") << ", median "
		  << median << " ms (" << ms.front() << " to " << ms.back() << "), "
		  << static_cast<double>(file.size()) / median / 1000 << " MB/s\n";
	return 0;
}
