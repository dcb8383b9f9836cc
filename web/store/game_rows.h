// A game's row and its changes' rows, each column listed once: its name,
// how a game gives its value, how it is read back, and whether every change
// writes it again. The statements that insert, select and update a game are
// made from these lists, so a field added to a game is one line here (and
// the schema's step that adds its column). Inside the store only.
#ifndef MEMORIA_WEB_STORE_GAME_ROWS_H
#define MEMORIA_WEB_STORE_GAME_ROWS_H

#include <string>
#include <vector>

#include "sql.h"
#include "store.h"

// The games row's columns a game is read from, as a SELECT lists them.
const std::string &game_select_list();

// INSERT INTO games of the game, its create's key with it: the statement
// and its parameters.
const std::string &game_insert();
std::vector<sql_param> game_insert_params(const stored_game &g, const std::string &key_digest);

// The UPDATE of a game's row by a change, written only at the version it
// was made from: the statement and its parameters (as many as
// game_update_param_count).
const std::string &game_update();
std::vector<sql_param> game_update_params(const stored_game &after, std::int64_t from_version);
std::size_t game_update_param_count();

// The changes row of a kept change: its INSERT, its columns as an INSERT
// lists them, each with its type for a statement that names it; its
// parameters.
const std::string &change_insert();
const std::string &change_insert_list();
std::size_t change_param_count();
// "$N::type, ..." for the change's parameters from $first on.
std::string change_params_typed(std::size_t first);
std::vector<sql_param> change_params(const stored_game &after, const kept_change &c);

// The changes row's columns a game's log is read from, as a SELECT lists them.
const std::string &change_select_list();

// A game as the store keeps it, read from its row and its log (the rows of
// the two SELECT lists), and checked by the one reader of its saved form.
result<stored_game> game_from_rows(const std::string &id, const sql_row &row, const sql_rows &log);

#endif
