#include "exchange.h"

#include "files.h"
#include "subprocess.h"

namespace {

// memoria writes one short line and a digit: anything much longer is not a
// reply, and is not kept.
constexpr std::size_t output_cap = 4096;

// The first line of what the program wrote to stderr, if anything.
std::string first_line(const std::string &text)
{
	return text.substr(0, text.find_first_of("\r\n"));
}

// A failure of the judge's.
failure judge_failure(std::string reason)
{
	return {std::move(reason), failure_kind::judge_failed};
}

// Checks the exit status and the console of a run, and reads the reply.
result<judgement> check_run(const process_run &run, const std::filesystem::path &file, int first,
			    int second)
{
	if (run.status != 0) {
		std::string why = "memoria failed with exit status " + std::to_string(run.status);
		if (!run.err.empty())
			why += ": " + first_line(run.err);
		return judge_failure(why);
	}
	const result<std::string> reply = read_file(file);
	if (!reply)
		return judge_failure(reply.error().reason);
	return judgement_of(*reply, run.out, first, second);
}

} // namespace

result<judgement> ask_memoria(const judge_setup &judge, const std::filesystem::path &dir, int first,
			      int second)
{
	const std::filesystem::path file = dir / connector_file;
	if (auto written = write_file(file, request_line(first, second)); !written)
		return judge_failure(written.error().reason);
	process_plan plan;
	plan.program = judge.program;
	plan.dir = dir;
	plan.deadline = judge.deadline;
	plan.output_cap = output_cap;
	const result<process_run> run = run_process(plan);
	if (!run)
		return judge_failure(run.error().reason);
	if (run->timed_out)
		return failure{"memoria took longer than " +
				       std::to_string(judge.deadline.count()) +
				       " ms and was stopped",
			       failure_kind::judge_late};
	if (run->overflowed)
		return judge_failure("memoria wrote more than a reply and was stopped");
	return check_run(*run, file, first, second);
}

std::filesystem::path installed_memoria(const std::filesystem::path &front_end_folder)
{
#ifdef _WIN32
	return front_end_folder / "memoria.exe";
#else
	return front_end_folder / "memoria";
#endif
}
