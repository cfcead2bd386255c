#include "plugins/sql/sql_values.hpp"
#include "plugins/sql/sql_guard.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace morvo::sql {

namespace {

// "$12" -> 12; anything else ("?12", ":x", "@x", "$x", "$0") -> nothing. "?N" is refused although SQLite
// reads it: it shares the slot numbered N, which a "$N" of another number may already hold, so a
// statement mixing the two would bind values to the wrong places.
std::optional<std::size_t> numbered(std::string_view name) {
  if (name.size() < 2 || name[0] != '$') return std::nullopt;
  std::string_view digits = name.substr(1);
  std::size_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number == 0) return std::nullopt;
  return number;
}

// The first "?" or "?N" parameter in the statement's text, outside strings, quoted names and comments.
// SQLite gives "?N" the slot numbered N, which a "$N" may hold already; the slot then keeps the "$N" name,
// so the "?N" can only be found in the text.
std::optional<std::string> question_parameter(std::string_view sql) {
  for (std::size_t at = 0; at < sql.size();) {
    const char c = sql[at];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const auto end = sql.find(close, at + 1);
      at = end == std::string_view::npos ? sql.size() : end + 1;  // a doubled quote reads as two strings
    } else if (sql.substr(at, 2) == "--") {
      const auto end = sql.find('\n', at);
      at = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(at, 2) == "/*") {
      const auto end = sql.find("*/", at + 2);
      at = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '?') {
      std::size_t end = at + 1;
      while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
      return std::string(sql.substr(at, end - at));
    } else {
      ++at;
    }
  }
  return std::nullopt;
}

int bind_one(sqlite3_stmt* statement, int index, const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return sqlite3_bind_null(statement, index);
    case json::value_t::boolean:
      return sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
      return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      auto whole = value.get<std::uint64_t>();
      if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(whole));
      }
      return sqlite3_bind_double(statement, index, static_cast<double>(whole));
    }
    case json::value_t::number_float:
      return sqlite3_bind_double(statement, index, value.get<double>());
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
      return SQLITE_MISMATCH;
  }
}

}  // namespace

Result<Unit> bind_values(sqlite3_stmt* statement, const json& values) {
  if (const char* text = sqlite3_sql(statement)) {
    if (auto question = question_parameter(text)) {
      return std::unexpected("the parameter " + *question + " is not supported: write $1, $2, ... and pass the values in that order");
    }
  }
  int count = sqlite3_bind_parameter_count(statement);
  // Which value each parameter takes, checked in full before anything is bound.
  std::vector<std::size_t> takes(static_cast<std::size_t>(count) + 1, 0);
  std::size_t needed = 0;
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    // A bare "?" has no name; it is refused like any other style.
    auto number = name ? numbered(name) : std::nullopt;
    if (!number) {
      return std::unexpected("the parameter " + std::string(name ? name : "?") + " is not supported: write $1, $2, ... and pass the values in that order");
    }
    std::size_t position = *number;
    takes[static_cast<std::size_t>(index)] = position;
    if (position > needed) needed = position;
  }
  if (values.size() != needed) {
    return std::unexpected("the statement takes " + std::to_string(needed) + " value" + (needed == 1 ? "" : "s") +
                           " but " + std::to_string(values.size()) + (values.size() == 1 ? " was" : " were") + " given");
  }
  for (std::size_t position = 1; position <= values.size(); ++position) {
    const json& value = values[position - 1];
    if (!value.is_null() && !value.is_boolean() && !value.is_number() && !value.is_string()) {
      return std::unexpected("value " + std::to_string(position) + " cannot be stored: expected null, a boolean, a number or a text, got " +
                             std::string(value.type_name()));
    }
  }
  for (int index = 1; index <= count; ++index) {
    std::size_t position = takes[static_cast<std::size_t>(index)];
    int status = bind_one(statement, index, values[position - 1]);
    if (status == SQLITE_TOOBIG) {
      auto limit = sqlite3_limit(sqlite3_db_handle(statement), SQLITE_LIMIT_LENGTH, -1);
      return std::unexpected("value " + std::to_string(position) + " is larger than the " + size_text(static_cast<std::size_t>(limit)) + " a value may hold");
    }
    if (status != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(status)));
  }
  return Unit{};
}

json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return json(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return json(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return json(std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      json list = json::array();
      for (std::size_t i = 0; i < size; ++i) list.push_back(bytes[i]);
      return list;
    }
    default:
      return json(nullptr);
  }
}

}  // namespace morvo::sql
