#pragma once
// Binding the page's values to a prepared statement and reading columns back as JSON.
//
// The page writes its parameters "$1", "$2"... which SQLite treats as named parameters numbered by first
// appearance, so each is bound by its name: "$N" takes values[N-1]. The same "$2" used twice therefore
// gets one value whatever the order the parameters appear in. No other style is accepted.
#include "dispatch/commands.hpp"

#include <string>

struct sqlite3_stmt;

namespace morvo::sql {

// Binds every parameter of the statement, or says why the values do not fit it (nothing is bound then
// that matters: the caller finalizes the statement without running it).
Result<Unit> bind_values(sqlite3_stmt* statement, const json& values);

// The current row's column as JSON: INTEGER a whole number, REAL a number, TEXT a text, NULL null and
// BLOB a list of bytes.
json column_value(sqlite3_stmt* statement, int column);

}  // namespace morvo::sql
