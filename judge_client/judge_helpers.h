// Small processes that start memoria for the server. Starting a program
// costs its parent a close of every descriptor it holds, in the child before
// it runs: with ten thousand connections open that was most of a move's CPU.
// So the server forks its helpers at start, before it holds any connection;
// each keeps only its end of a socket pair, and judges the moves it is sent
// one at a time, as the server itself would.
#ifndef MEMORIA_JUDGE_CLIENT_JUDGE_HELPERS_H
#define MEMORIA_JUDGE_CLIENT_JUDGE_HELPERS_H

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "exchange.h"
#include "failure.h"

class judge_helpers {
public:
	judge_helpers() = default;
	judge_helpers(const judge_helpers &) = delete;
	judge_helpers &operator=(const judge_helpers &) = delete;
	// Closes the server's ends, and waits for each helper to end, which it
	// does once its move is answered.
	~judge_helpers();

	// Forks `count` helpers for `judge`. Call it while the process has one
	// thread. A helper that cannot be made is reported, and the moves it
	// would have judged are judged here.
	void start(const judge_setup &judge, unsigned count);

	// Judges the move in `dir`, as ask_memoria does, in a free helper: one
	// that fails or does not answer within the judge's deadline is dropped
	// and the move judged here.
	result<judgement> ask(const std::filesystem::path &dir, int first, int second);

private:
	struct helper {
		int fd = -1; // the server's end of its socket pair
		pid_t pid = -1;
	};
	// An idle helper, waiting for one while any is busy; none (-1) when
	// every helper was dropped.
	helper take();
	void give_back(helper h);
	// Ends a helper that failed, and counts it out.
	void drop(helper h, const char *why);

	judge_setup judge_;
	std::mutex lock_;
	std::condition_variable freed_;
	std::vector<helper> idle_;
	unsigned live_ = 0; // helpers not dropped, idle or judging; under lock_
};

#endif
