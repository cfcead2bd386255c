#pragma once
// The SQL plugin's commands: load {db}, execute {db, query, values}, select {db, query, values} and
// close {db?}. A database is "sqlite:" plus a plain file name inside the data folder. Each loaded database
// has a thread of its own that runs its statements one after another in the order they came, so a slow
// disk holds up neither the window nor the other databases. Closing a database, or the plugin, stops the
// statement it is running.
#include "dispatch/plugin_table.hpp"
#include "plugins/sql/sql_guard.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace morvo::sql {

// The file a database name stands for, or why the name is refused.
Result<std::filesystem::path> database_file(const std::filesystem::path& folder, const std::string& name);

class SqlCommands final {
 public:
  explicit SqlCommands(std::filesystem::path folder, Limits limits = {});
  // Stops the statements running, finishes every database's queued ones, then closes them.
  ~SqlCommands();

  // Stops the statement each database is running now (their callers answer that it was stopped);
  // statements queued behind them still run.
  void interrupt_running();

  // The rows of "plugin:sql|...", which answer later from each database's thread.
  PluginCommands table();

 private:
  struct Connection;
  void load(std::string_view command, const std::string& name, const json& args, Answer answer);
  void execute(std::string_view command, const std::string& name, const json& args, Answer answer);
  void select(std::string_view command, const std::string& name, const json& args, Answer answer);
  void run(std::string_view command, const std::string& name, const json& args, Answer answer, bool selecting);
  void close(const std::optional<std::string>& name, Answer answer);

  std::filesystem::path folder_;
  Limits limits_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Connection>> open_;
};

}  // namespace morvo::sql
