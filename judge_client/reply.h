// What a move's exchange with memoria says, read as text: the request line
// the caller writes, and the verdict that the reply record and the console
// give. No file and no process: the page's engine (game.wasm) reads what
// memoria.wasm wrote with these too.
#ifndef MEMORIA_JUDGE_CLIENT_REPLY_H
#define MEMORIA_JUDGE_CLIENT_REPLY_H

#include <string>

#include "failure.h"

struct judgement {
	int verdict = -1;    // 0 or 1
	std::string message; // the judge's line, as the console gave it, without its line break
};

// The request text for a move, as the caller leaves it in the connector file.
std::string request_line(int first, int second);

// Checks a reply record against the move it answers. Returns the verdict, 0
// or 1, or -1 when the record is malformed or echoes another move.
int verdict_of_reply(const std::string &reply, int first, int second);

// The judgement of the move of board positions first and second, from the
// reply record and what memoria wrote to its console (its line, then the
// verdict); a judge_failed failure when the two are malformed or disagree.
result<judgement> judgement_of(const std::string &record, const std::string &console, int first,
			       int second);

#endif
