/*
 * Keeps the process's metric series in memory and writes them in Prometheus's text exposition
 * format. add, set and observe each take the registry's mutex and find or create one series, keyed
 * by the metric's address and then by its label text. exposition takes the same mutex and walks
 * the fixed metric list, so metrics come out in that list's order, each with its series in
 * label-text order. Histogram buckets are stored already cumulative, so writing them needs no
 * summing.
 */
#include "metrics.h"

#include <algorithm>
#include <cstdio>

namespace {

// The metrics that exposition writes, in the order it writes them; a metric left out of this list
// is never written, whatever it holds.
const metric *const all_metrics[] = {
	&http_requests,  &http_refused,  &http_write,        &move_stages,      &judge_failures,
	&store_errors,   &store_retries, &store_connections, &open_connections, &open_sockets,
	&followed_games, &under_way,     &worker_queue};

// Histogram, and any value the switch does not name, reads "histogram".
const char *kind_name(metric_kind k)
{
	switch (k) {
	case metric_kind::counter:
		return "counter";
	case metric_kind::gauge:
		return "gauge";
	case metric_kind::histogram:
		break;
	}
	return "histogram";
}

// A label value as the format quotes it: backslash, double quote and line
// feed escaped.
std::string quoted(const std::string &value)
{
	std::string out;
	for (const char c : value) {
		if (c == '\\' || c == '"')
			out += '\\';
		if (c == '\n') {
			out += "\\n";
			continue;
		}
		out += c;
	}
	return out;
}

std::string label_text(const metric_labels &labels)
{
	std::string text;
	// Pairs are joined in the order given, so the same pairs in another order make another key and
	// another series; {{"route","/a"},{"status","200"}} gives route="/a",status="200".
	for (const auto &[name, value] : labels)
		text += (text.empty() ? "" : ",") + name + "=\"" + quoted(value) + "\"";
	return text;
}

std::string number(double value)
{
	// "%.9g" of a double: sign, nine digits, point, exponent.
	constexpr std::size_t longest = 24;
	std::array<char, longest> text{};
	// Nine significant digits write a bound such as 0.00025 as 0.00025; a failed write reads NaN.
	const int written = std::snprintf(text.data(), text.size(), "%.9g", value);
	return written > 0 ? text.data() : "NaN";
}

// A sample line: the name, the labels (with one more, for a bucket), the value.
std::string sample(const std::string &name, const std::string &labels, const std::string &more,
		   const std::string &value)
{
	std::string all = labels;
	if (!more.empty())
		all += (all.empty() ? "" : ",") + more;
	// Example: name x_bucket, labels route="/a", more le="0.5" and value 3 give
	// x_bucket{route="/a",le="0.5"} 3; with neither labels nor more there are no braces.
	return name + (all.empty() ? "" : "{" + all + "}") + " " + value + "\n";
}

} // namespace

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void metric_registry::add(const metric &m, const metric_labels &labels, double by)
{
	const std::lock_guard<std::mutex> hold(lock_);
	// The first change to a label set creates its series at 0, so a counter's first add leaves it
	// at by.
	series_[&m][label_text(labels)].value += by;
}

void metric_registry::set(const metric &m, const metric_labels &labels, double value)
{
	const std::lock_guard<std::mutex> hold(lock_);
	series_[&m][label_text(labels)].value = value;
}

void metric_registry::observe(const metric &m, const metric_labels &labels, double seconds)
{
	// lower_bound gives the first bound at or above the value: 0.003 s lands on 0.005, index 5,
	// and buckets 5 to 15 each count it. A value above 10 s is counted by no bucket, only by
	// count. bounds is constant, so this runs before the lock.
	const auto *const first = std::lower_bound(bounds.begin(), bounds.end(), seconds);
	const std::lock_guard<std::mutex> hold(lock_);
	series &s = series_[&m][label_text(labels)];
	// Each bucket counts what is at most its bound: kept cumulative here.
	for (auto i = static_cast<std::size_t>(first - bounds.begin()); i < bounds.size(); ++i)
		++s.buckets[i];
	s.sum += seconds;
	++s.count;
}

std::string metric_registry::exposition() const
{
	const std::lock_guard<std::mutex> hold(lock_);
	std::string out;
	for (const metric *m : all_metrics) {
		out += std::string("# HELP ") + m->name + " " + m->help + "\n";
		out += std::string("# TYPE ") + m->name + " " + kind_name(m->kind) + "\n";
		const auto found = series_.find(m);
		// A histogram or a labelled metric with no series yet gets only its HELP and TYPE lines.
		if (found == series_.end()) {
			// One with no labels reads 0 before its first change.
			if (m->kind != metric_kind::histogram && !m->labelled)
				out += sample(m->name, "", "", "0");
			continue;
		}
		for (const auto &[labels, s] : found->second) {
			if (m->kind != metric_kind::histogram) {
				out += sample(m->name, labels, "", number(s.value));
				continue;
			}
			const std::string name = m->name;
			for (std::size_t i = 0; i < bounds.size(); ++i)
				out += sample(name + "_bucket", labels,
					      "le=\"" + number(bounds[i]) + "\"",
					      std::to_string(s.buckets[i]));
			// count includes every observation, so it is the +Inf bucket.
			out += sample(name + "_bucket", labels, "le=\"+Inf\"",
				      std::to_string(s.count));
			out += sample(name + "_sum", labels, "", number(s.sum));
			out += sample(name + "_count", labels, "", std::to_string(s.count));
		}
	}
	return out;
}

metric_registry &metrics()
{
	// Built on the first call; the language makes that construction happen once even when several
	// threads call at the same time.
	static metric_registry registry;
	return registry;
}
