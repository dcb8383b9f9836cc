#include "judge_helpers.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <cerrno>
#include <charconv>
#include <string>

#include "usage.h"

namespace {

// A request is "FIRST SECOND\n" and the folder; an answer is
// "OK VERDICT LATE\n" and the judge's line or the failure's reason (LATE 1
// when the judge ran past its deadline).
// Each is one packet of a sequenced-packet socket, so neither needs framing.
constexpr std::size_t packet_size = 16384;
// How much longer than the judge's deadline a helper may take to answer
// before it is taken for stuck.
constexpr int answer_grace_ms = 2000;

// Reads the numbers of a packet's first line into `values`; `rest` is where
// the text after it begins. False unless the line holds exactly that many.
template <std::size_t count>
bool read_numbers(const std::string &packet, std::array<int, count> &values, std::size_t &rest)
{
	const std::size_t line_end = packet.find('\n');
	if (line_end == std::string::npos)
		return false;
	const char *at = packet.data();
	const char *const end = at + line_end;
	for (std::size_t i = 0; i < count; ++i) {
		if (i > 0 && (at == end || *at++ != ' '))
			return false;
		const auto read = std::from_chars(at, end, values[i]);
		if (read.ec != std::errc())
			return false;
		at = read.ptr;
	}
	rest = line_end + 1;
	return at == end;
}

std::string answer_of(const result<judgement> &judged)
{
	if (judged)
		return "1 " + std::to_string(judged->verdict) + " 0\n" + judged->message;
	const bool late = judged.error().kind == failure_kind::judge_late;
	return std::string("0 -1 ") + (late ? "1" : "0") + "\n" + judged.error().reason;
}

// A helper's life: a move a packet, until the server's end closes.
[[noreturn]] void serve_moves(int fd, const judge_setup &judge)
{
	// The server decides when to stop: a Ctrl-C or a stop that reaches
	// the whole group must not end a move the server still waits for.
	for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
		(void)signal(signal_number, SIG_IGN);
	std::string request(packet_size, '\0');
	for (;;) {
		const ssize_t got = recv(fd, request.data(), request.size(), 0);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			_exit(0);
		const std::string text = request.substr(0, static_cast<std::size_t>(got));
		std::array<int, 2> move{};
		std::size_t dir = 0;
		const std::string answer =
			answer_of(read_numbers(text, move, dir)
					  ? ask_memoria(judge, text.substr(dir), move[0], move[1])
					  : result<judgement>(failure{
						    "the server sent its helper a malformed move",
						    failure_kind::judge_failed}));
		if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
			_exit(0);
	}
}

// A helper's answer: its judgement or its failure; nothing when it is not
// an answer.
std::optional<result<judgement>> read_answer(const std::string &answer)
{
	std::array<int, 3> head{};
	std::size_t used = 0;
	if (!read_numbers(answer, head, used))
		return std::nullopt;
	std::string text = answer.substr(used);
	if (head[0] != 0)
		return result<judgement>(judgement{head[1], std::move(text)});
	return result<judgement>(failure{std::move(text), head[2] != 0
								  ? failure_kind::judge_late
								  : failure_kind::judge_failed});
}

void reap(pid_t pid)
{
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
	}
}

} // namespace

judge_helpers::~judge_helpers()
{
	for (const helper &h : idle_)
		(void)close(h.fd);
	for (const helper &h : idle_)
		reap(h.pid);
}

void judge_helpers::start(const judge_setup &judge, unsigned count)
{
	judge_ = judge;
	for (unsigned i = 0; i < count; ++i) {
		int pair[2];
		if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
			report(system_failure("a judge's helper: socketpair", errno).reason);
			return;
		}
		const pid_t pid = fork();
		if (pid == 0) {
			// It keeps its three and its end of the pair, and nothing
			// of the server's: no store, no listener.
			(void)close(pair[0]);
			if (dup2(pair[1], STDERR_FILENO + 1) < 0 ||
			    close_range(STDERR_FILENO + 2, ~0U, 0) != 0)
				_exit(1);
			serve_moves(STDERR_FILENO + 1, judge);
		}
		(void)close(pair[1]);
		if (pid < 0) {
			report(system_failure("a judge's helper: fork", errno).reason);
			(void)close(pair[0]);
			return;
		}
		idle_.push_back({pair[0], pid});
		++live_;
	}
}

judge_helpers::helper judge_helpers::take()
{
	std::unique_lock<std::mutex> held(lock_);
	freed_.wait(held, [this] { return !idle_.empty() || live_ == 0; });
	if (idle_.empty())
		return {};
	const helper h = idle_.back();
	idle_.pop_back();
	return h;
}

void judge_helpers::give_back(helper h)
{
	{
		const std::lock_guard<std::mutex> held(lock_);
		idle_.push_back(h);
	}
	freed_.notify_one();
}

void judge_helpers::drop(helper h, const char *why)
{
	(void)close(h.fd);
	(void)kill(h.pid, SIGKILL);
	reap(h.pid);
	{
		const std::lock_guard<std::mutex> held(lock_);
		--live_;
	}
	freed_.notify_all();
	report(std::string("a judge's helper ") + why + ", and was dropped");
}

result<judgement> judge_helpers::ask(const std::filesystem::path &dir, int first, int second)
{
	const std::string move =
		std::to_string(first) + " " + std::to_string(second) + "\n" + dir.string();
	helper h;
	// A helper gone before it took the move leaves it to another.
	while ((h = take()).fd >= 0 && send(h.fd, move.data(), move.size(), MSG_NOSIGNAL) !=
					       static_cast<ssize_t>(move.size()))
		drop(h, "was gone");
	if (h.fd < 0)
		return ask_memoria(judge_, dir, first, second);
	const int wait_ms = judge_.deadline.count() > 0
				    ? static_cast<int>(judge_.deadline.count()) + answer_grace_ms
				    : -1;
	pollfd ready{h.fd, POLLIN, 0};
	int polled = 0;
	while ((polled = poll(&ready, 1, wait_ms)) < 0 && errno == EINTR) {
	}
	std::string answer(packet_size, '\0');
	const ssize_t got = polled == 1 ? recv(h.fd, answer.data(), answer.size(), 0) : -1;
	std::optional<result<judgement>> judged;
	if (got > 0)
		judged = read_answer(answer.substr(0, static_cast<std::size_t>(got)));
	if (!judged) {
		// Its memoria may still run in the folder: the move fails rather
		// than being judged twice at once.
		drop(h, "did not answer");
		return failure{"a judge's helper did not answer", failure_kind::judge_failed};
	}
	give_back(h);
	return std::move(*judged);
}
