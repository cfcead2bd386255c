#include "plugins/sql/sql_commands.hpp"
#include "dispatch/reply_edge.hpp"
#include "plugins/later/serial_worker.hpp"
#include "plugins/sql/sql_database.hpp"

#include <atomic>
#include <exception>
#include <future>
#include <new>

namespace morvo::sql {

namespace {

constexpr std::string_view kPrefix = "sqlite:";

std::string not_loaded(const std::string& name) { return "database " + name + " is not loaded"; }

Result<std::string> text_arg(const json& args, const char* key, std::string_view command) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected a text");
  }
  return args[key].get<std::string>();
}

}  // namespace

Result<std::filesystem::path> database_file(const std::filesystem::path& folder, const std::string& name) {
  // Only a plain file name inside the data folder: the name comes from the page and must not reach any
  // other file.
  std::string_view file = name;
  bool plain = file.starts_with(kPrefix);
  if (plain) file.remove_prefix(kPrefix.size());
  plain = plain && !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos &&
          file.find('\0') == std::string_view::npos;
  if (!plain) return std::unexpected(std::string("database name must be sqlite: followed by a file name"));
  return folder / std::string(file);
}

// A loaded database: its connection, touched only on its worker, and the worker. The worker is the last
// member so that it finishes (and joins) before the connection goes.
struct SqlCommands::Connection {
  std::mutex db_mutex;  // held while db is replaced, so another thread may interrupt it
  std::unique_ptr<Database> db;
  std::optional<std::string> open_error;
  SerialWorker worker;

  void set_db(std::unique_ptr<Database> next) {
    std::unique_ptr<Database> old;
    std::lock_guard lock(db_mutex);
    old = std::exchange(db, std::move(next));
  }
  void interrupt() {
    std::lock_guard lock(db_mutex);
    if (db) db->interrupt();
  }

  // Runs work on this database's thread; a throw answers the call with its text. The job keeps the
  // connection alive while it runs, even when a close or a failed open has let go of it meanwhile.
  static void post(const std::shared_ptr<Connection>& self, Answer answer, std::function<Result<json>(Connection&)> work) {
    self->worker.post([self, answer = std::move(answer), work = std::move(work)] {
      answer(guarded("plugin:sql", [&]() -> Result<json> {
        try {
          return work(*self);
        } catch (const std::bad_alloc&) {
          return std::unexpected(std::string("the statement did not fit in memory"));
        }
      }));
    });
  }
};

SqlCommands::SqlCommands(std::filesystem::path folder, Limits limits) : folder_(std::move(folder)), limits_(limits) {}

void SqlCommands::interrupt_running() {
  std::lock_guard lock(mutex_);
  for (auto& [_, connection] : open_) connection->interrupt();
}

SqlCommands::~SqlCommands() {
  std::map<std::string, std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(open_);
  }
  // Jobs still queued may reach back into this object (a failed open forgets its entry): let each
  // database's thread get through them before it goes.
  std::vector<std::future<void>> drained;
  for (auto& [_, connection] : all) {
    connection->interrupt();
    auto done = std::make_shared<std::promise<void>>();
    drained.push_back(done->get_future());
    connection->worker.post([done] { done->set_value(); });
  }
  for (auto& done : drained) done.wait();
}

PluginCommands SqlCommands::table() {
  // A row whose work needs the database's name first.
  using Work = void (SqlCommands::*)(std::string_view command, const std::string& name, const json& args, Answer answer);
  auto on_db = [this](std::string_view command, Work work) {
    return [this, command, work](const json& args, Answer answer) {
      auto name = text_arg(args, "db", command);
      if (!name) return answer(std::unexpected(name.error()));
      (this->*work)(command, *name, args, std::move(answer));
    };
  };
  return {"sql",
          {{"load", {"db"}, PluginRuns::Later, "the database name", on_db("load", &SqlCommands::load)},
           {"execute", {"db", "query", "values"}, PluginRuns::Later, "{rowsAffected, lastInsertId}",
            on_db("execute", &SqlCommands::execute)},
           {"select", {"db", "query", "values"}, PluginRuns::Later, "rows, each an object of column name -> value",
            on_db("select", &SqlCommands::select)},
           {"close", {"db"}, PluginRuns::Later, "true",
            [this](const json& args, Answer answer) {
              // Without a database name, every database closes.
              if (args.is_object() && args.contains("db") && !args["db"].is_null()) {
                auto name = text_arg(args, "db", "close");
                if (!name) return answer(std::unexpected(name.error()));
                return close(*name, std::move(answer));
              }
              close(std::nullopt, std::move(answer));
            }}}};
}

void SqlCommands::load(std::string_view, const std::string& name, const json&, Answer answer) {
  auto file = database_file(folder_, name);
  if (!file) return answer(std::unexpected(file.error()));
  std::lock_guard lock(mutex_);
  auto& slot = open_[name];
  bool fresh = !slot;
  if (fresh) slot = std::make_shared<Connection>();
  std::shared_ptr<Connection> connection = slot;
  Connection::post(connection, std::move(answer), [this, fresh, name, path = *file, weak = std::weak_ptr(connection)](Connection& c) -> Result<json> {
    if (fresh) {
      std::error_code ignored;
      std::filesystem::create_directories(folder_, ignored);
      auto inside = confined_file(folder_, path);
      Result<std::unique_ptr<Database>> opened = std::unexpected(inside ? std::string() : inside.error());
      if (inside) opened = Database::open(*inside, limits_);
      if (opened) {
        c.set_db(std::move(*opened));
      } else {
        c.open_error = opened.error();
        // A failed open leaves no entry behind, so a later load tries again.
        std::lock_guard lock(mutex_);
        if (auto found = open_.find(name); found != open_.end() && found->second == weak.lock()) open_.erase(found);
      }
    }
    if (!c.db) return std::unexpected(c.open_error.value_or(not_loaded(name)));
    return json(name);
  });
}

void SqlCommands::execute(std::string_view command, const std::string& name, const json& args, Answer answer) {
  run(command, name, args, std::move(answer), false);
}

void SqlCommands::select(std::string_view command, const std::string& name, const json& args, Answer answer) {
  run(command, name, args, std::move(answer), true);
}

void SqlCommands::run(std::string_view command, const std::string& name, const json& args, Answer answer, bool selecting) {
  auto query = text_arg(args, "query", command);
  if (!query) return answer(std::unexpected(query.error()));
  json values = args.contains("values") ? args["values"] : json::array();
  if (!values.is_array()) {
    return answer(std::unexpected("invalid args `values` for command `" + std::string(command) + "`: expected a list"));
  }
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    if (auto found = open_.find(name); found != open_.end()) connection = found->second;
  }
  if (!connection) return answer(std::unexpected(not_loaded(name)));
  Connection::post(connection, std::move(answer), [name, selecting, query = std::move(*query), values = std::move(values)](Connection& c) -> Result<json> {
    if (!c.db) return std::unexpected(not_loaded(name));
    return selecting ? c.db->select(query, values) : c.db->execute(query, values);
  });
}

void SqlCommands::close(const std::optional<std::string>& name, Answer answer) {
  std::vector<std::shared_ptr<Connection>> closing;
  {
    std::lock_guard lock(mutex_);
    if (name) {
      if (auto found = open_.find(*name); found != open_.end()) {
        closing.push_back(found->second);
        open_.erase(found);
      }
    } else {
      for (auto& [_, connection] : open_) closing.push_back(connection);
      open_.clear();
    }
  }
  if (closing.empty()) return answer(json(true));
  // Statements already queued still run; the answer comes once every connection has let go of its file.
  auto remaining = std::make_shared<std::atomic<std::size_t>>(closing.size());
  for (auto& connection : closing) {
    connection->interrupt();
    connection->worker.post([connection, remaining, answer] {
      connection->set_db(nullptr);
      if (remaining->fetch_sub(1) == 1) answer(json(true));
    });
  }
}

}  // namespace morvo::sql
