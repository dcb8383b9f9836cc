// The server's figures, for Prometheus to read: counters, gauges and
// histograms by name and labels, kept in memory and changed from any
// thread, written in Prometheus's text exposition format. The labels are
// route patterns, statuses, stages and kinds, never a game or an address,
// so that the series stay few. Every metric is named here, once.
#ifndef MEMORIA_WEB_METRICS_METRICS_H
#define MEMORIA_WEB_METRICS_METRICS_H

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum class metric_kind { counter, gauge, histogram };

struct metric {
	const char *name;
	const char *help;
	metric_kind kind;
	bool labelled = false; // a series a label set, none before its first
};

// The requests answered, by route pattern and status; those the transport
// refused before any route, by status.
inline constexpr metric http_requests{"memoria_http_requests_total",
				      "Requests answered, by route pattern and status.",
				      metric_kind::counter, true};
inline constexpr metric http_refused{
	"memoria_http_refused_total",
	"Requests refused before routing (limits, Host, Origin), by status.", metric_kind::counter,
	true};
inline constexpr metric http_write{"memoria_http_answer_write_seconds",
				   "Time to write an answer to its connection.",
				   metric_kind::histogram};
inline constexpr metric move_stages{"memoria_move_stage_seconds",
				    "Time of a change to a game in each stage.",
				    metric_kind::histogram, true};
inline constexpr metric judge_failures{"memoria_judge_failures_total",
				       "Moves the judge could not judge: failed or timed out.",
				       metric_kind::counter, true};
inline constexpr metric store_errors{"memoria_store_errors_total",
				     "Store transactions that failed.", metric_kind::counter};
inline constexpr metric store_retries{"memoria_store_retries_total",
				      "Store transactions run again on a fresh connection.",
				      metric_kind::counter};
inline constexpr metric store_connections{"memoria_store_connections",
					  "The store's connections, idle or in use.",
					  metric_kind::gauge, true};
inline constexpr metric open_connections{"memoria_http_connections",
					 "Open HTTP connections, WebSockets included.",
					 metric_kind::gauge};
inline constexpr metric open_sockets{"memoria_websockets", "Open WebSockets.", metric_kind::gauge};
inline constexpr metric followed_games{"memoria_games_followed",
				       "Games that a WebSocket on this server follows.",
				       metric_kind::gauge};
inline constexpr metric under_way{"memoria_requests_under_way",
				  "Requests handed to the workers and not yet answered.",
				  metric_kind::gauge};
inline constexpr metric worker_queue{"memoria_worker_queue",
				     "Requests waiting for a worker thread.", metric_kind::gauge};

using metric_labels = std::vector<std::pair<std::string, std::string>>;

// Seconds since a moment, for a histogram.
double seconds_since(std::chrono::steady_clock::time_point start);

class metric_registry {
public:
	void add(const metric &m, const metric_labels &labels = {}, double by = 1);
	void set(const metric &m, const metric_labels &labels, double value);
	void observe(const metric &m, const metric_labels &labels, double seconds);
	// Every metric named above, with what it holds, in the text format.
	std::string exposition() const;

	// A histogram's upper bounds, in seconds: from 100 µs to 10 s.
	static constexpr std::array<double, 16> bounds{
		0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
		0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};

private:
	struct series {
		double value = 0; // a counter's or a gauge's
		std::array<std::uint64_t, bounds.size()> buckets{};
		double sum = 0;
		std::uint64_t count = 0;
	};
	// The series of each metric, by its labels as written.
	std::map<const metric *, std::map<std::string, series>> series_;
	mutable std::mutex lock_;
};

// The process's figures.
metric_registry &metrics();

#endif
