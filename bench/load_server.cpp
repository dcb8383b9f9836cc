/*
 * Runs the load bench's servers and takes their figures. start_server spawns jogar-web and reads
 * the port from the first line it prints. server_rss_kib reads its memory from /proc, and
 * scrape_stages reads the move-stage histograms from /metrics. scrape_stages is called before and
 * after a phase, and print_stages subtracts the two so that only that phase's moves count.
 * bare_spawn_rate times a loop that only spawns memoria, as a floor to compare with.
 */
#include "load_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <sstream>

#include "asio_names.h"
#include "files.h"
#include "metrics.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double bare_spawn_rate(const std::string &memoria, double seconds)
{
	const result<fs::path> made = make_scratch_folder("web-load");
	// The child runs in the scratch folder beside the conector.txt written there, with its stdout
	// sent to /dev/null. A failed spawn, a wait that returns another pid, or a non-zero exit gives
	// -1.
	if (!made || !write_file(*made / "conector.txt", "2 3\r\n"))
		return -1;
	const fs::path &dir = *made;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
	std::string name = memoria;
	char *const argv[] = {name.data(), nullptr};
	long runs = 0;
	const auto start = clock_type::now();
	while (seconds_since(start) < seconds) {
		pid_t pid = 0;
		int status = 0;
		if (posix_spawn(&pid, memoria.c_str(), &actions, nullptr, argv, environ) != 0 ||
		    waitpid(pid, &status, 0) != pid || status != 0)
			return -1;
		++runs;
	}
	// Only runs finished before the deadline are counted, divided by the time really spent.
	const double rate = static_cast<double>(runs) / seconds_since(start);
	posix_spawn_file_actions_destroy(&actions);
	fs::remove_all(dir);
	return rate;
}

long server_rss_kib(pid_t pid)
{
	const result<std::string> read = read_file("/proc/" + std::to_string(pid) + "/status");
	if (!read)
		return -1;
	const std::string &status = *read;
	const std::size_t at = status.find("VmRSS:");
	// The 6 skips "VmRSS:"; atol then skips the spaces and reads the number, which the kernel
	// gives in kB.
	return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

double percentile(std::vector<double> values, double p)
{
	if (values.empty())
		return -1;
	std::sort(values.begin(), values.end());
	// The index is truncated: 100 values at p 0.99 take index 98, and p 1.0 takes the largest.
	return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

int free_port()
{
	net::io_context io;
	// Port 0 lets the kernel pick one. The acceptor closes on return, so the port is free again,
	// though another process may take it first.
	tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
	return probe.local_endpoint().port();
}

std::map<std::string, stage_figures> scrape_stages(int port)
{
	std::map<std::string, stage_figures> stages;
	net::io_context io;
	beast::tcp_stream stream(io);
	beast::error_code ec;
	stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
	if (ec)
		return stages;
	http::request<http::empty_body> ask{http::verb::get, "/metrics", 11};
	ask.set(http::field::host, "127.0.0.1:" + std::to_string(port));
	http::write(stream, ask, ec);
	beast::flat_buffer buffer;
	http::response<http::string_body> answer;
	http::read(stream, buffer, answer, ec);
	if (ec)
		return stages;
	const std::string prefix = "memoria_move_stage_seconds_";
	std::istringstream lines(answer.body());
	// A line reads prefix, kind, {labels}, then the value. The stage label keys the map, and the
	// text after the last space is the value.
	for (std::string line; std::getline(lines, line);) {
		if (line.rfind(prefix, 0) != 0)
			continue;
		const std::size_t quote = line.find("stage=\"");
		const std::size_t end = line.find('"', quote + 7);
		const std::size_t space = line.rfind(' ');
		if (quote == std::string::npos || end == std::string::npos)
			continue;
		stage_figures &f = stages[line.substr(quote + 7, end - quote - 7)];
		const double value = std::atof(line.c_str() + space + 1);
		// kind is the text between the prefix and '{': sum, count or bucket. The +Inf bucket is
		// left out, so bounds and buckets keep the server's order of finite bounds.
		const std::string kind = line.substr(prefix.size(), line.find('{') - prefix.size());
		if (kind == "sum")
			f.sum = value;
		else if (kind == "count")
			f.count = value;
		else if (kind == "bucket" && line.find("le=\"+Inf\"") == std::string::npos) {
			const std::size_t le = line.find("le=\"") + 4;
			f.bounds.push_back(std::atof(line.c_str() + le));
			f.buckets.push_back(value);
		}
	}
	return stages;
}

void print_stages(const std::map<std::string, stage_figures> &before,
		  const std::map<std::string, stage_figures> &after)
{
	for (const auto &[stage, a] : after) {
		const auto was = before.find(stage);
		const stage_figures none;
		const stage_figures &b = was == before.end() ? none : was->second;
		const double count = a.count - b.count;
		// A stage with no new observations between the two scrapes is skipped.
		if (count <= 0)
			continue;
		double p99 = -1;
		// Buckets are cumulative, so the first bound whose gain over the phase reaches 99% of the
		// phase's count holds p99. Example: a count of 200 needs 198 at or below the bound; if no
		// finite bucket gets there, -1 is printed.
		for (std::size_t i = 0; i < a.buckets.size() && p99 < 0; ++i) {
			const double below =
				a.buckets[i] - (i < b.buckets.size() ? b.buckets[i] : 0);
			if (below >= 0.99 * count)
				p99 = a.bounds[i];
		}
		std::printf("stage_%s_mean_ms %.3f\n", stage.c_str(),
			    1000 * (a.sum - b.sum) / count);
		std::printf("stage_%s_p99_ms %.3f\n", stage.c_str(), p99 < 0 ? -1 : 1000 * p99);
		std::printf("stage_%s_count %.0f\n", stage.c_str(), count);
	}
}

pid_t start_server(const std::string &program, const std::string &memoria, const std::string &store,
		   int &port, int metrics)
{
	int out[2];
	if (pipe(out) != 0)
		return -1;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// The child's stdout goes into the pipe so that its first line, which holds its address, can
	// be read here.
	posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
	// Every run of a bench on PostgreSQL adds its games to one database:
	// the caps are the most the server takes, so that none is reached.
	std::vector<std::string> words = {
		program,   "--port", "0",           "--memoria", memoria,
		"--store", store,    "--max-games", "1000000",   "--max-games-per-client",
		"1000000"};
	if (metrics > 0) {
		words.emplace_back("--metrics");
		words.push_back("127.0.0.1:" + std::to_string(metrics));
	}
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	pid_t pid = 0;
	const int error =
		posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// The parent closes its copy of the write end, so read sees end of file if the child exits
	// before writing a newline.
	close(out[1]);
	std::string line;
	char c = 0;
	// Bytes are read one at a time up to the first newline, so nothing after that line is taken
	// from the pipe.
	while (error == 0 && read(out[0], &c, 1) == 1 && c != '\n')
		line += c;
	close(out[0]);
	// The port follows the last colon of that line; with no colon, or a failed spawn, -1 is
	// returned.
	const std::size_t colon = line.rfind(':');
	if (error != 0 || colon == std::string::npos)
		return -1;
	port = std::atoi(line.c_str() + colon + 1);
	return pid;
}
