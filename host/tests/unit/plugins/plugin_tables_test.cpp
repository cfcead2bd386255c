// The tables of the plugins that need no window against the packaged grants: every command the page is
// granted has its row, and rows that may block answer later rather than on the thread that routes them.
#include "fixtures/temp_dir.hpp"
#include "plugins/sql/sql_commands.hpp"
#include "plugins/store/store_commands.hpp"
#include "update/updater_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

using morvo::json;

std::set<std::string> granted(const std::string& plugin) {
  std::ifstream in(std::string(MORVO_SOURCE_ROOT_FOR_TESTS) + "/host/config/capabilities/default.json");
  const json capability = json::parse(in);
  std::set<std::string> names;
  for (const auto& name : capability.at("commands").at(plugin)) names.insert(name.get<std::string>());
  return names;
}

std::set<std::string> rows(const morvo::PluginCommands& table) {
  std::set<std::string> names;
  for (const auto& row : table.commands) {
    EXPECT_EQ(row.runs, morvo::PluginRuns::Later) << table.name << "|" << row.command;
    EXPECT_TRUE(row.run) << table.name << "|" << row.command;
    EXPECT_TRUE(names.insert(std::string(row.command)).second) << table.name << "|" << row.command << " twice";
  }
  return names;
}

TEST(PluginTables, EveryGrantedCommandOfTheWindowFreePluginsHasARowThatAnswersLater) {
  morvo::testing::TempDir data("morvo-plugin-tables");
  morvo::sql::SqlCommands sql(data.path());
  morvo::store::StoreCommands store(data.path());
  morvo::update::UpdaterCommands updater(morvo::update::UpdaterConfig{});
  for (const morvo::PluginCommands& table : {sql.table(), store.table(), updater.table()}) {
    const auto have = rows(table);
    ASSERT_FALSE(granted(table.name).empty()) << table.name;
    for (const auto& name : granted(table.name)) EXPECT_TRUE(have.contains(name)) << "plugin:" << table.name << "|" << name;
  }
}

}  // namespace
