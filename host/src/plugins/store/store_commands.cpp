/*
 * Answers the page's store commands by posting jobs to one worker thread, where the file and the
 * waiting batch are used without a lock. Arguments are checked before posting, so a malformed call
 * is answered at once and leaves no job behind. A write merges its changes into waiting_, and
 * write_waiting then tries the whole batch, clearing it once the file has taken it. Disk faults
 * travel back as ordinary JSON answers, while bad arguments come back as errors.
 */
#include "plugins/store/store_commands.hpp"
#include "dispatch/reply_edge.hpp"

#include <new>

namespace morvo::store {

namespace {

std::string invalid(std::string_view key, std::string_view command, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " + std::string(expected);
}

// An object of key -> text from the page, or why it is not one.
Result<std::map<std::string, std::string>> texts(const json& args, const char* key, std::string_view command) {
  std::map<std::string, std::string> out;
  // A missing key gives an empty map, not an error, so a write may carry just `set` or just
  // `remove`.
  if (!args.is_object() || !args.contains(key)) return out;
  const json& given = args[key];
  if (!given.is_object()) return std::unexpected(invalid(key, command, "an object of texts"));
  for (const auto& [name, value] : given.items()) {
    if (!value.is_string()) return std::unexpected(invalid(key, command, "an object of texts"));
    out.emplace(name, value.get<std::string>());
  }
  return out;
}

}  // namespace

StoreCommands::StoreCommands(std::filesystem::path folder) : file_(std::move(folder)) {}

StoreCommands::~StoreCommands() = default;

json StoreCommands::fault_of(const Fault& fault) const { return fault_json(fault, file_.folder(), file_.file()); }

// No value means success, also when nothing waits. StoreFile::write commits the batch in one
// transaction, so after a fault the whole batch can be tried again: setting or deleting the same
// key twice ends in the same state.
std::optional<json> StoreCommands::write_waiting() {
  if (waiting_.empty()) return std::nullopt;
  auto written = file_.write(waiting_);
  if (!written) return fault_of(written.error());
  waiting_.clear();
  return std::nullopt;
}

void StoreCommands::settle(std::function<void(std::optional<json> fault)> done) {
  worker_.post([this, done = std::move(done)] {
    // This job queues behind the writes posted before it, so their outcome is already in waiting_
    // when it runs.
    auto fault = write_waiting();
    // Closing the last connection folds the journal into the file, so the file alone holds every value.
    if (!fault) file_.close();
    done(std::move(fault));
  });
}

// The handlers capture `this`, so the StoreCommands must outlive the table it returns.
PluginCommands StoreCommands::table() {
  // Runs `work` on the store's thread and answers with what it returns; a throw answers with its text.
  auto later = [this](std::function<Result<json>()> work) {
    return [this, work = std::move(work)](Answer answer) {
      // `work` is copied because the enclosing lambda is const and may be called again; the answer
      // belongs to this call and can be moved.
      worker_.post([answer = std::move(answer), work] {
        answer(guarded("plugin:store", [&]() -> Result<json> {
          try {
            // Running out of memory gets a sentence of its own; other exceptions pass on to
            // guarded.
            return work();
          } catch (const std::bad_alloc&) {
            return std::unexpected(std::string("the stored values did not fit in memory"));
          }
        }));
      });
    };
  };
  // The values are moved, not copied: at start they can be a heavy user's tens of megabytes of chats.
  auto loaded_json = [this](std::expected<Loaded, Fault>&& loaded) {
    if (!loaded) return json{{"state", "fault"}, {"fault", fault_of(loaded.error())}, {"folder", file_.folder().string()}, {"file", file_.file().string()}};
    json values = json::object();
    for (auto& [key, value] : loaded->values) values[key] = std::move(value);
    json answer{{"state", loaded->state}, {"values", std::move(values)}, {"folder", file_.folder().string()}, {"file", file_.file().string()}};
    // load sets this time when it finds the mark, so a missing or unmarked store answers without
    // the field.
    if (!loaded->migrated_at.empty()) answer["migratedAt"] = loaded->migrated_at;
    return answer;
  };
  return {"store",
          {{"load", {}, PluginRuns::Later, "{state: ready | missing | unmarked | fault, values, migratedAt?, fault?}",
            [later, loaded_json, this](const json&, Answer answer) {
              later([this, loaded_json]() -> Result<json> {
                auto loaded = file_.load();
                // A page that starts again while a write still waits sees its own newest values, and they
                // keep waiting until a write gets through.
                if (loaded && loaded->state == "ready" && !waiting_.empty() && write_waiting()) {
                  for (const auto& [key, value] : waiting_) {
                    if (value) loaded->values[key] = *value;
                    else loaded->values.erase(key);
                  }
                }
                return loaded_json(std::move(loaded));
              })(std::move(answer));
            }},
           {"write", {"set", "remove"}, PluginRuns::Later, "{saved: true} or {saved: false, fault}",
            [later, this](const json& args, Answer answer) {
              auto set = texts(args, "set", "write");
              if (!set) return answer(std::unexpected(set.error()));
              Batch batch;
              for (auto& [key, value] : *set) batch[key] = std::move(value);
              if (args.is_object() && args.contains("remove")) {
                if (!args["remove"].is_array()) return answer(std::unexpected(invalid("remove", "write", "a list of texts")));
                for (const auto& key : args["remove"]) {
                  if (!key.is_string()) return answer(std::unexpected(invalid("remove", "write", "a list of texts")));
                  // Removals go in after the sets, so a key named in both is removed: set {a: "1"}
                  // with remove ["a"] leaves a deletion of a.
                  batch[key.get<std::string>()] = std::nullopt;
                }
              }
              // mutable lets the job move the values out of its own batch, which works because a
              // posted job runs once.
              later([this, batch = std::move(batch)]() mutable -> Result<json> {
                // Newer values replace the waiting ones of the same key; the rest go along.
                for (auto& [key, value] : batch) waiting_[key] = std::move(value);
                // The whole of waiting_ is tried, not just this call's part: if {a: "1"} failed
                // earlier and this call brings {b: "2"}, one transaction carries both.
                if (auto fault = write_waiting()) return json{{"saved", false}, {"fault", *fault}};
                return json{{"saved", true}};
              })(std::move(answer));
            }},
           {"migrate", {"values", "digests"}, PluginRuns::Later, "{migrated: true} or {migrated: false, fault}",
            [later, this](const json& args, Answer answer) {
              auto values = texts(args, "values", "migrate");
              if (!values) return answer(std::unexpected(values.error()));
              // A value sent without its digest gets through here; StoreFile::migrate gives up on
              // it with a "check" fault.
              auto digests = texts(args, "digests", "migrate");
              if (!digests) return answer(std::unexpected(digests.error()));
              later([this, values = std::move(*values), digests = std::move(*digests)]() -> Result<json> {
                if (auto done = file_.migrate(values, digests); !done) return json{{"migrated", false}, {"fault", fault_of(done.error())}};
                return json{{"migrated", true}, {"count", values.size()}};
              })(std::move(answer));
            }},
           {"set_aside", {}, PluginRuns::Later, "{movedTo} (empty when there was no file) or {fault}",
            [later, this](const json&, Answer answer) {
              later([this]() -> Result<json> {
                auto moved = file_.set_aside();
                if (!moved) return json{{"fault", fault_of(moved.error())}};
                return json{{"movedTo", moved->string()}};
              })(std::move(answer));
            }},
           {"start_empty", {}, PluginRuns::Later, "{state: ready, values: {}, movedTo} or {state: fault, fault}",
            [later, loaded_json, this](const json&, Answer answer) {
              later([this, loaded_json]() -> Result<json> {
                // Waiting changes belong to the store being left behind; if kept, the next write
                // would put them into the empty one.
                waiting_.clear();
                auto moved = file_.set_aside();
                if (!moved) return json{{"state", "fault"}, {"fault", fault_of(moved.error())}};
                // The old file has to be moved first: start_empty goes through migrate, which
                // refuses a file that already carries the mark.
                if (auto made = file_.start_empty(); !made) return json{{"state", "fault"}, {"fault", fault_of(made.error())}};
                // Reading the new file back gives the page the same answer shape as the load
                // command, migratedAt included.
                json answer = loaded_json(file_.load());
                answer["movedTo"] = moved->string();
                return answer;
              })(std::move(answer));
            }}}};
}

}  // namespace morvo::store
