// How the store reads the rows its statements give: by their columns'
// names, numbers from their text. Inside the store only.
#ifndef MEMORIA_WEB_STORE_STORE_ROWS_H
#define MEMORIA_WEB_STORE_STORE_ROWS_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sql.h"
#include "store.h"
#include "text.h"

// A row read by its columns' names, in the order the statement names them:
// the SELECT is written from the same list, so a name and its place can
// never drift apart.
class named_row {
public:
	named_row(const std::vector<const char *> &columns, const sql_row &row)
	    : columns_(columns), row_(row)
	{
	}
	std::optional<std::string> text(const char *name) const
	{
		const auto at =
			std::find_if(columns_.begin(), columns_.end(),
				     [name](const char *c) { return std::string(c) == name; });
		const auto i = static_cast<std::size_t>(at - columns_.begin());
		if (at == columns_.end() || i >= row_.size())
			return std::nullopt;
		return row_[i];
	}
	std::optional<std::int64_t> integer(const char *name) const
	{
		const auto t = text(name);
		if (!t || t->empty())
			return std::nullopt;
		return number_in<std::int64_t>(*t);
	}
	nlohmann::json parsed(const char *name) const
	{
		const auto t = text(name);
		return t ? nlohmann::json::parse(*t, nullptr, false)
			 : nlohmann::json(nlohmann::json::value_t::discarded);
	}

private:
	const std::vector<const char *> &columns_;
	const sql_row &row_;
};

// The columns as a SELECT or an INSERT lists them.
std::string column_list(const std::vector<const char *> &columns);

// A number the database wrote; 0 for none.
std::int64_t number(const std::string &text);
// The one number of a COUNT or a SUM.
std::int64_t count_of(const sql_rows &rows);

// A cap as the store counts it: what a statement counts (open games, a
// deck's bytes), at most how many, and which cap it is.
struct counted_cap {
	std::string statement;
	std::vector<sql_param> params;
	std::int64_t most = 0;
	no_room full = no_room::none;
};

// The first of the caps that `adding` more would pass, as the store stands,
// or none.
result<no_room> first_full(sql_connection &db, const std::vector<counted_cap> &caps,
			   std::int64_t adding);

// The games not begun that still wait: those changed since $2, and the
// games on two devices changed (made, or the friend seated) since $3: the
// invitation open, or both players there, however long they wait to begin.
inline constexpr const char waiting_game[] =
	" finished = 0 AND started_ms = 0 AND"
	" (changed_ms >= $2 OR (seats NOT IN ('', '[]') AND changed_ms >= $3))";

#endif
