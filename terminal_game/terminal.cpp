#include "terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "exchange.h"

namespace {

// Kept as plain bytes before any signal can come: the handlers may only
// make calls that are safe in one.
constexpr std::size_t longest_path = 4096;
char folder_name[longest_path];
char connector_path[longest_path + sizeof connector_file + 1];

const char enter_screen[] = "\x1b[?1049h";
const char leave_screen[] = "\x1b[0m\x1b[?1049l";
volatile std::sig_atomic_t on_game_screen = 0;

// A text a handler writes: two buffers, the one shown and the one being
// filled, so that a signal in the middle of a copy finds a whole one.
class kept_text {
public:
	void keep(const std::string &text)
	{
		const int next = 1 - shown_;
		const std::size_t size =
			text.size() < sizeof bytes_[0] ? text.size() : sizeof bytes_[0];
		std::memcpy(bytes_[next], text.data(), size);
		sizes_[next] = size;
		shown_ = next;
	}
	void write_out() const;

private:
	static constexpr std::size_t room = 16384;
	char bytes_[2][room] = {};
	std::size_t sizes_[2] = {0, 0};
	volatile std::sig_atomic_t shown_ = 0;
};

kept_text frame;
kept_text summary;

void write_bytes(const char *bytes, std::size_t size)
{
	while (size > 0) {
#ifdef _WIN32
		const int wrote = _write(1, bytes, static_cast<unsigned>(size));
#else
		const ssize_t wrote = write(STDOUT_FILENO, bytes, size);
#endif
		if (wrote <= 0)
			return;
		bytes += wrote;
		size -= static_cast<std::size_t>(wrote);
	}
}

void kept_text::write_out() const
{
	const int at = shown_;
	write_bytes(bytes_[at], sizes_[at]);
}

extern "C" void on_interrupt(int /*signal*/)
{
	if (on_game_screen != 0)
		write_bytes(leave_screen, sizeof leave_screen - 1);
	write_bytes("\n", 1);
	summary.write_out();
	if (folder_name[0] != '\0') {
#ifdef _WIN32
		(void)_unlink(connector_path);
		(void)_rmdir(folder_name);
#else
		(void)unlink(connector_path);
		(void)rmdir(folder_name);
#endif
	}
	constexpr int signalled = 128; // as a shell reports a death by a signal
	constexpr int interrupted = signalled + SIGINT;
	_exit(interrupted);
}

#ifndef _WIN32
bool take(int signal_number, void (*handler)(int))
{
	struct sigaction action = {};
	action.sa_handler = handler;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART; // a read under way goes on
	return sigaction(signal_number, &action, nullptr) == 0;
}

// Ctrl-Z: the terminal's own screen while jogar is stopped, the game's
// again, drawn afresh, once it goes on.
extern "C" void on_stop(int /*signal*/)
{
	const bool drawn = on_game_screen != 0;
	if (drawn)
		write_bytes(leave_screen, sizeof leave_screen - 1);
	(void)take(SIGTSTP, SIG_DFL);
	sigset_t stop;
	sigemptyset(&stop);
	sigaddset(&stop, SIGTSTP);
	(void)sigprocmask(SIG_UNBLOCK, &stop, nullptr);
	(void)raise(SIGTSTP);
	// Here once continued.
	(void)take(SIGTSTP, on_stop);
	if (drawn) {
		write_bytes(enter_screen, sizeof enter_screen - 1);
		frame.write_out();
	}
}
#endif

} // namespace

bool live_terminal()
{
#ifdef _WIN32
	if (_isatty(_fileno(stdin)) == 0 || _isatty(_fileno(stdout)) == 0)
		return false;
	HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
	DWORD mode = 0;
	return GetConsoleMode(out, &mode) != 0 &&
	       SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
	return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
#endif
}

bool colour_wanted()
{
	const char *no_colour = std::getenv("NO_COLOR");
	const char *term = std::getenv("TERM");
	return (no_colour == nullptr || *no_colour == '\0') &&
	       (term == nullptr || std::strcmp(term, "dumb") != 0);
}

bool handle_interruptions(const std::filesystem::path &scratch)
{
	if (!scratch.empty()) {
		const std::string name = scratch.string();
		const std::string file = (scratch / connector_file).string();
		if (file.size() >= sizeof connector_path)
			return false;
		std::memcpy(folder_name, name.c_str(), name.size() + 1);
		std::memcpy(connector_path, file.c_str(), file.size() + 1);
	}
#ifdef _WIN32
	return std::signal(SIGINT, on_interrupt) != SIG_ERR &&
	       std::signal(SIGTERM, on_interrupt) != SIG_ERR;
#else
	// SIGHUP: the terminal closed under the game.
	return take(SIGINT, on_interrupt) && take(SIGTERM, on_interrupt) &&
	       take(SIGHUP, on_interrupt) && take(SIGTSTP, on_stop);
#endif
}

void enter_game_screen()
{
	std::cout << enter_screen << std::flush;
	on_game_screen = 1;
}

void leave_game_screen()
{
	if (on_game_screen == 0)
		return;
	on_game_screen = 0;
	std::cout << leave_screen << std::flush;
}

void draw_frame(const std::string &text)
{
	// Home and clear: on the alternate screen nothing goes to the scrollback.
	const std::string whole = "\x1b[H\x1b[2J" + text;
	frame.keep(whole);
	std::cout << whole << std::flush;
}

void keep_summary(const std::string &text)
{
	summary.keep(text);
}
