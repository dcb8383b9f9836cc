/*
 * Builds memoria's request line and checks its record and console against the single exact form
 * each is accepted in.
 */
#include "reply.h"

std::string request_line(int first, int second)
{
	return std::to_string(first) + " " + std::to_string(second) + "\r\n";
}

int verdict_of_reply(const std::string &reply, int first, int second)
{
	std::string move = std::to_string(first);
	move += ' ';
	move += std::to_string(second);
	move += " \r\n";
	// Only verdicts 0 and 1 are tried, so for the move 3 7 with verdict 1 the record must be 3 7
	// CRLF twice, then 1 CRLF twice, then a final 0, with a space before each CRLF.
	for (int verdict = 0; verdict <= 1; ++verdict) {
		std::string expected = move;
		expected += move;
		expected += std::to_string(verdict) + " \r\n";
		expected += std::to_string(verdict) + " \r\n";
		expected += '0';
		if (reply == expected)
			return verdict;
	}
	return -1;
}

result<judgement> judgement_of(const std::string &record, const std::string &console, int first,
			       int second)
{
	const int verdict = verdict_of_reply(record, first, second);
	// The console must be one line, then CRLF, then only the verdict's digit; that line becomes
	// the judgement's message.
	const std::size_t line_end = console.find("\r\n");
	if (verdict < 0 || line_end == std::string::npos ||
	    console.substr(line_end + 2) != std::to_string(verdict))
		return failure{"memoria gave a malformed reply to the move " +
				       std::to_string(first) + " " + std::to_string(second),
			       failure_kind::judge_failed};
	return judgement{verdict, console.substr(0, line_end)};
}
