// The host's key/value store of the page's stored keys, through its commands as the window calls them, on
// real SQLite files: the first copy and its check, writes and their order, damaged files, and the faults of
// a real full or read-only file system.
#include "fixtures/later_calls.hpp"
#include "fixtures/small_disk.hpp"
#include "fixtures/temp_dir.hpp"
#include "plugins/store/store_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

using namespace morvo;
using morvo::testing::LaterCalls;
using morvo::testing::SmallDisk;
using morvo::testing::TempDir;

namespace {

// Lets a test use the store's commands as plain blocking calls on one folder, and play a new start
// of the host by replacing the commands object.
class Store {
 public:
  explicit Store(std::filesystem::path folder) : folder_(std::move(folder)), commands_(std::make_unique<store::StoreCommands>(folder_)) {}
  // Store faults arrive inside an accepted answer, as `state` or `fault`, so a refused call is a
  // test failure here. A test that expects a refusal has to go through `LaterCalls` itself. The
  // check does not stop the test; the value is returned either way.
  json call(std::string_view command, const json& args = json::object()) {
    auto reply = calls_.call(commands_->table(), command, args);
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value;
    return reply.value;
  }
  // A copy with the digests of exactly these values.
  json migrate(const std::map<std::string, std::string>& values) {
    json digests = json::object();
    for (const auto& [key, text] : values) digests[key] = store::sha256_hex(text);
    return call("migrate", {{"values", values}, {"digests", digests}});
  }
  // The new object is built before the assignment destroys the old one, so both exist on the
  // folder for a moment.
  void restart() { commands_ = std::make_unique<store::StoreCommands>(folder_); }
  // Turns the callback into a blocking wait, and would wait forever if it were never called. An
  // empty result means nothing is left unwritten; otherwise it holds the fault.
  std::optional<json> settle() {
    std::promise<std::optional<json>> done;
    commands_->settle([&](std::optional<json> fault) { done.set_value(std::move(fault)); });
    return done.get_future().get();
  }
  std::filesystem::path file() const { return folder_ / store::kStoreFileName; }

 private:
  // Must stay above `commands_`, which the constructor builds from this member after the parameter
  // has been moved from.
  std::filesystem::path folder_;
  LaterCalls calls_;
  // Declared last and so destroyed first, while `calls_`, which receives its answers, still
  // exists.
  std::unique_ptr<store::StoreCommands> commands_;
};

// Reads in binary so that two copies can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void overwrite(const std::filesystem::path& file, std::size_t at, std::size_t count) {
  // Opening for reading as well as writing keeps the rest of the file; opening for writing alone
  // would cut it to nothing first.
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(at));
  out << std::string(count, '\x5a');
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would not end the test.
#define NEED_MOUNT(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << "a small file system needs root to mount: " << (disk).failure()

}  // namespace

TEST(StoreCopy, TheFirstStartCopiesEveryValueAsItIsAndLaterStartsReadThem) {
  TempDir data("morvo-store");
  Store store(data.path());
  EXPECT_EQ(store.call("load")["state"], "missing");
  EXPECT_FALSE(std::filesystem::exists(store.file())) << "a load never makes the file";
  // The settings text has its keys out of sorted order and a character outside ASCII, so a store
  // that parsed and rewrote it could be told from one that keeps the text. The second value is 3
  // MiB long.
  const std::map<std::string, std::string> values{
      {"vuri:settings", R"({"zeta":1,"alpha":"é🙂","10":true})"},
      {"vuri:thread:thr_1", std::string(3 * 1024 * 1024, 'm')},
      {"vuri.nameAsked", "1"},
  };
  EXPECT_EQ(store.migrate(values)["migrated"], true);
  // A new commands object has to read the values back from the file, not from memory.
  store.restart();
  json loaded = store.call("load");
  EXPECT_EQ(loaded["state"], "ready");
  using Values = std::map<std::string, std::string>;
  EXPECT_EQ(loaded["values"].get<Values>(), values);
  EXPECT_TRUE(loaded.contains("migratedAt"));
  // A second copy over a marked store is refused and changes nothing.
  json again = store.migrate({{"vuri:settings", "{}"}});
  EXPECT_EQ(again["migrated"], false);
  EXPECT_EQ(again["fault"]["cause"], "marked");
  EXPECT_EQ(store.call("load")["values"]["vuri:settings"], values.at("vuri:settings"));
}

// The digests describe what was read and the values what was sent, so the two must agree in both
// directions: same text, no key missing, no key extra.
TEST(StoreCopy, ACopyThatDoesNotMatchWhatWasReadLeavesNoStoreBehind) {
  struct Case {
    const char* what;
    json values;
    json digests;
  } cases[] = {
      {"a digest of other text", {{"vuri:a", "one"}}, {{"vuri:a", store::sha256_hex("two")}}},
      {"a key read but not sent", {{"vuri:a", "one"}}, {{"vuri:a", store::sha256_hex("one")}, {"vuri:b", store::sha256_hex("x")}}},
      {"a key sent without its digest", {{"vuri:a", "one"}, {"vuri:b", "x"}}, {{"vuri:a", store::sha256_hex("one")}}},
  };
  for (const auto& c : cases) {
    TempDir data("morvo-store");
    Store store(data.path());
    // Sent directly because the `migrate` helper works out matching digests itself.
    json answer = store.call("migrate", {{"values", c.values}, {"digests", c.digests}});
    EXPECT_EQ(answer["migrated"], false) << c.what;
    EXPECT_EQ(answer["fault"]["cause"], "check") << c.what;
    EXPECT_FALSE(std::filesystem::exists(store.file())) << c.what;
    // The state is `missing` again and not a fault, so a later start can still make the copy.
    EXPECT_EQ(store.call("load")["state"], "missing") << c.what;
  }
}

TEST(StoreWrites, ABatchLandsWholeInTheOrderWritesWereMade) {
  TempDir data("morvo-store");
  Store store(data.path());
  ASSERT_EQ(store.migrate({{"vuri:a", "1"}, {"vuri:b", "2"}})["migrated"], true);
  // One batch changes a, adds c and removes b; the next sets c again. Only a = 10 and c = 30 may
  // remain: c = 3 would mean the writes landed out of order, and b that the removal was lost.
  EXPECT_EQ(store.call("write", {{"set", {{"vuri:a", "10"}, {"vuri:c", "3"}}}, {"remove", {"vuri:b"}}})["saved"], true);
  EXPECT_EQ(store.call("write", {{"set", {{"vuri:c", "30"}}}})["saved"], true);
  store.restart();
  EXPECT_EQ(store.call("load")["values"], json({{"vuri:a", "10"}, {"vuri:c", "30"}}));
  // The value is the number 1 and not a text, so the whole call is refused before it reaches the
  // store.
  auto refused = LaterCalls().call(store::StoreCommands(data.path()).table(), "write", {{"set", {{"vuri:a", 1}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "invalid args `set` for command `write`: expected an object of texts");
}

TEST(StoreDamage, ADamagedFileIsSaidMovedAsideOnTheUsersWordAndNeverDeleted) {
  struct Case {
    const char* what;
    std::size_t at;
    std::size_t count;
  } cases[] = {
      {"the header overwritten", 0, 8192},
      {"a page inside overwritten", 4096 * 3, 4096},
  };
  for (const auto& c : cases) {
    TempDir data("morvo-store");
    Store store(data.path());
    std::map<std::string, std::string> values;
    // 200 values of 2000 bytes come to about 400 KB, far past the 16384 bytes where the second
    // case's damage ends, so both cases overwrite existing content and do not lengthen the file.
    for (int i = 0; i < 200; ++i) values["vuri:thread:t" + std::to_string(i)] = std::string(2000, static_cast<char>('a' + i % 26));
    ASSERT_EQ(store.migrate(values)["migrated"], true);
    store.restart();  // the WAL is checkpointed into the file when the last connection closes
    overwrite(store.file(), c.at, c.count);
    // Taken after the damage, to show later that neither the load nor the move aside changed a
    // byte.
    const std::string damaged = bytes_of(store.file());
    json loaded = store.call("load");
    ASSERT_EQ(loaded["state"], "fault") << c.what;
    EXPECT_EQ(loaded["fault"]["cause"], "damaged") << c.what << ": " << loaded["fault"]["detail"];
    EXPECT_EQ(loaded["fault"]["file"], store.file().string()) << c.what;
    // Nothing happens to it until the user says so.
    EXPECT_EQ(bytes_of(store.file()), damaged) << c.what;
    json fresh = store.call("start_empty");
    EXPECT_EQ(fresh["state"], "ready") << c.what;
    EXPECT_EQ(fresh["values"], json::object()) << c.what;
    // The answer names the new place of the old file, which stays in the same folder.
    const std::filesystem::path aside = fresh["movedTo"].get<std::string>();
    EXPECT_EQ(aside.parent_path(), data.path()) << c.what;
    EXPECT_TRUE(aside.filename().string().starts_with("vuri-store-set-aside-")) << aside;
    EXPECT_EQ(bytes_of(aside), damaged) << c.what;
    store.restart();
    EXPECT_EQ(store.call("load")["state"], "ready") << "the empty store counts as copied: " << c.what;
  }
}

TEST(StoreFaults, AFolderThatCannotBeMadeIsSaidAsSuch) {
  TempDir data("morvo-store");
  std::ofstream(data.path() / "plain-file") << "x";
  // A folder cannot be made below a plain file, and this holds for root too, where a test built on
  // permissions would not.
  Store store(data.path() / "plain-file" / "data");
  json loaded = store.call("load");
  EXPECT_EQ(loaded["state"], "fault");
  EXPECT_EQ(loaded["fault"]["cause"], "folder") << loaded;
}

TEST(StoreFaults, AFullDiskIsSaidAtStartAndAFailedWriteIsWrittenAgainWithTheNextOne) {
  SmallDisk disk(2 * 1024 * 1024);
  NEED_MOUNT(disk);
  Store store(disk.path());
  ASSERT_EQ(store.migrate({{"vuri:a", "1"}})["migrated"], true);
  disk.fill();
  json failed = store.call("write", {{"set", {{"vuri:big", std::string(512 * 1024, 'b')}}}});
  EXPECT_EQ(failed["saved"], false);
  EXPECT_EQ(failed["fault"]["cause"], "full") << failed;
  EXPECT_EQ(failed["fault"]["folder"], disk.path().string());
  // Settling tries the waiting write once more, and the disk is still full, so the fault comes
  // back.
  ASSERT_TRUE(store.settle().has_value()) << "still full at close";
  store.restart();
  json at_start = store.call("load");
  EXPECT_EQ(at_start["state"], "fault");
  EXPECT_EQ(at_start["fault"]["cause"], "full") << at_start;

  // While running: the failed write waits and goes with the next one, once there is room.
  store.restart();
  disk.free_space();
  ASSERT_EQ(store.call("load")["state"], "ready");
  disk.fill();
  // This write is not sent again by the test. Its 512 KiB can only reach the file along with the
  // `vuri:small` write, after room has been made.
  EXPECT_EQ(store.call("write", {{"set", {{"vuri:big", std::string(512 * 1024, 'b')}}}})["saved"], false);
  disk.free_space();
  EXPECT_EQ(store.call("write", {{"set", {{"vuri:small", "s"}}}})["saved"], true);
  store.restart();
  json values = store.call("load")["values"];
  EXPECT_EQ(values["vuri:big"].get<std::string>().size(), 512u * 1024);
  EXPECT_EQ(values["vuri:small"], "s");
}

TEST(StoreFaults, AFailedWriteLeftAtCloseIsTriedOnceMoreAndSaidWhenItStillFails) {
  SmallDisk disk(2 * 1024 * 1024);
  NEED_MOUNT(disk);
  Store store(disk.path());
  // Copying no values at all still makes a marked store, ready for writes.
  ASSERT_EQ(store.migrate({})["migrated"], true);
  disk.fill();
  EXPECT_EQ(store.call("write", {{"set", {{"vuri:last", std::string(256 * 1024, 'l')}}}})["saved"], false);
  auto still = store.settle();
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ((*still)["cause"], "full");
  disk.free_space();
  // The same object still holds the failed write, so a second settle can finish it.
  EXPECT_FALSE(store.settle().has_value()) << "room again: the close writes it";
  EXPECT_FALSE(std::filesystem::exists(store.file().string() + "-wal")) << "the journal is folded into the file at close";
  store.restart();
  EXPECT_EQ(store.call("load")["values"]["vuri:last"].get<std::string>().size(), 256u * 1024);
}

TEST(StoreFaults, AReadOnlyFolderIsSaidAtStartAndWhenAWriteFindsIt) {
  SmallDisk disk(4 * 1024 * 1024);
  NEED_MOUNT(disk);
  // Held by pointer so that the test can close the store before each change of the mount.
  auto store = std::make_unique<Store>(disk.path());
  ASSERT_EQ(store->migrate({{"vuri:a", "1"}})["migrated"], true);
  store.reset();  // a file system with a file open for writing can't be made read-only
  ASSERT_TRUE(disk.set_read_only(true));
  store = std::make_unique<Store>(disk.path());
  // Comes before any load, so the write is what meets the read-only folder first.
  json failed = store->call("write", {{"set", {{"vuri:a", "2"}}}});
  EXPECT_EQ(failed["saved"], false);
  EXPECT_EQ(failed["fault"]["cause"], "read-only") << failed;
  // A load is a fault here even though the value could be read, so the page learns at the start
  // that nothing can be saved.
  json loaded = store->call("load");
  EXPECT_EQ(loaded["state"], "fault");
  EXPECT_EQ(loaded["fault"]["cause"], "read-only") << loaded;
  store.reset();
  ASSERT_TRUE(disk.set_read_only(false));
  // The old value shows that the failed write never reached the file.
  EXPECT_EQ(Store(disk.path()).call("load")["values"]["vuri:a"], "1");
}
