#pragma once
// The host's key/value store of the page's stored keys, as the commands "plugin:store|load", "write",
// "migrate", "set_aside" and "start_empty". They run one after another on a thread of the store's own, so a
// slow disk never stalls the window and writes land in the order the page made them. Faults are answers,
// not failures: {fault: {cause, detail, folder, file}} beside what the call would have answered.
//
// A write that fails is kept and written again, before anything newer, with the next write (or when the
// window closes), so the page need not send it twice.
#include "dispatch/plugin_table.hpp"
#include "plugins/later/serial_worker.hpp"
#include "plugins/store/store_file.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace morvo::store {

class StoreCommands final {
 public:
  explicit StoreCommands(std::filesystem::path folder);
  // Lets the writes already asked for finish.
  ~StoreCommands();

  PluginCommands table();

  // Once every write asked for so far has run, and the ones that failed have been tried once more: calls
  // `done` (on the store's thread) with the fault that still stops them, or none.
  void settle(std::function<void(std::optional<json> fault)> done);

 private:
  json fault_of(const Fault& fault) const;
  // Writes what is waiting; answers the fault that stopped it.
  std::optional<json> write_waiting();

  StoreFile file_;
  Batch waiting_;  // failed writes, merged by key; touched only on the worker
  SerialWorker worker_;  // last: it finishes its jobs before the file goes
};

}  // namespace morvo::store
