/*
 * Helpers that the store's statements share: a column list, a number read from text (0 when
 * unreadable), and caps checked in list order, with the first one that is full named.
 */
#include "store_rows.h"

std::string column_list(const std::vector<const char *> &columns)
{
	std::string list;
	for (const char *c : columns)
		list += (list.empty() ? "" : ", ") + std::string(c);
	return list;
}

std::int64_t number(const std::string &text)
{
	return number_in<std::int64_t>(text).value_or(0);
}

std::int64_t count_of(const sql_rows &rows)
{
	return rows.empty() || rows[0].empty() ? 0 : number(rows[0][0]);
}

result<no_room> first_full(sql_connection &db, const std::vector<counted_cap> &caps,
			   std::int64_t adding)
{
	for (const counted_cap &c : caps) {
		const result<sql_rows> counted = db.run(c.statement, c.params);
		if (!counted)
			return counted.error();
		// With a count of 9 and 1 more added, a cap of 10 still has room (10 is not above 10),
		// while a cap of 9 is full.
		if (count_of(*counted) + adding > c.most)
			return c.full;
	}
	return no_room::none;
}
