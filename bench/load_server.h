// The servers a load bench drives: memoria's own floor, the servers started,
// their memory and the stages of
// a move as their metrics count them, and the figures printed.
#ifndef MEMORIA_BENCH_LOAD_SERVER_H
#define MEMORIA_BENCH_LOAD_SERVER_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// memoria started and waited for, over and over, in a folder of its own:
// the floor of what a server that starts it for every move can do. Starts
// a second; -1 when it cannot.
double bare_spawn_rate(const std::string &memoria, double seconds);

// The server's resident memory, or -1.
long server_rss_kib(pid_t pid);

// The value below which the share p of the values fall; -1 for none.
double percentile(std::vector<double> values, double p);

// A port free just now, for the first server's metrics.
int free_port();

// The stages of a move as the server's metrics count them: each stage's
// histogram buckets, sum and count, read from /metrics.
struct stage_figures {
	std::vector<double> buckets; // cumulative, by the server's bounds
	std::vector<double> bounds;
	double sum = 0;
	double count = 0;
};
std::map<std::string, stage_figures> scrape_stages(int port);

// Each stage's mean and p99 (the bound of the bucket that holds it) over
// what happened between two scrapes.
void print_stages(const std::map<std::string, stage_figures> &before,
		  const std::map<std::string, stage_figures> &after);

// Starts jogar-web on a free port and reads the address it prints; with
// `metrics`, its figures on that port. -1 when it cannot.
pid_t start_server(const std::string &program, const std::string &memoria, const std::string &store,
		   int &port, int metrics = 0);

#endif
