// The keychain layer against a real Secret Service (a private D-Bus session with its own gnome-keyring,
// started by the tests in a temporary home, so no real keyring is touched) and against the file store.
#include "fixtures/temp_dir.hpp"
#include "dispatch/commands.hpp"
#include "keychain/secrets.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using morvo::secrets::kFileStoreVariable;
using morvo::secrets::kService;
using morvo::secrets::make_file_store;
using morvo::secrets::make_secret_service_store;

using morvo::testing::TempDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// ---- a private Secret Service ----------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

Child start_child(const std::vector<std::string>& argv, bool with_input) {
  int out[2];
  int in[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (with_input && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (with_input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Child child;
  const int spawned = ::posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (with_input) ::close(in[0]);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  child.output = out[0];
  child.input = in[1];
  return child;
}

// The first line a child writes, waiting at most ten seconds.
std::string first_line(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

void stop_child(Child& child) {
  if (child.pid > 0) {
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
  }
  if (child.output >= 0) ::close(child.output);
  if (child.input >= 0) ::close(child.input);
  child = {};
}

bool secrets_service_on_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// A session bus and a gnome-keyring whose login keyring is created and unlocked with a known password, in
// a temporary home that the process's environment points at.
class PrivateKeyring {
 public:
  PrivateKeyring() {
    const fs::path data = home_.path() / "data";
    const fs::path run = home_.path() / "run";
    fs::create_directories(data);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    bus_ = start_child({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, false);
    const std::string address = first_line(bus_.output);
    if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    keyring_ = start_child({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                            "--control-directory", (run / "keyring").string()},
                           true);
    const std::string password = "morvo-test-password";
    if (::write(keyring_.input, password.data(), password.size()) != static_cast<ssize_t>(password.size())) {
      throw std::runtime_error("cannot hand the keyring its password");
    }
    ::close(keyring_.input);
    keyring_.input = -1;
    // Wait for our daemon to own the name, so that nothing starts another one on demand.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!secrets_service_on_bus()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("gnome-keyring did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~PrivateKeyring() {
    // The bus goes away with the test: the process must not take that as a reason to end.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
    secret_service_disconnect();
    stop_child(keyring_);
    stop_child(bus_);
  }

 private:
  TempDir home_;
  Child bus_;
  Child keyring_;
};

// What another program sees: an item found by the attributes service and account alone.
std::optional<std::string> lookup_by_attributes(const std::string& service, const std::string& account) {
  static const SecretSchema any_schema = {
      "app.vedadav.desktop.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  gchar* found = secret_password_lookup_sync(&any_schema, nullptr, nullptr, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  if (!found) return std::nullopt;
  std::string text = found;
  secret_password_free(found);
  return text;
}

class SecretServiceStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv(kFileStoreVariable);
    keyring_ = new PrivateKeyring();
  }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }
  static PrivateKeyring* keyring_;
};
PrivateKeyring* SecretServiceStore::keyring_ = nullptr;

TEST_F(SecretServiceStore, SetsReplacesAndGetsItemsAndAnswersNullForAMissingOne) {
  auto store = make_secret_service_store();
  auto missing = store->get("never-written");
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store->set("device-secret", "first value").has_value());
  ASSERT_TRUE(store->set("device-id", "AAECAwQFBgc=").has_value());
  EXPECT_EQ(store->get("device-secret").value(), "first value");

  // Replacing keeps one item with the new value and leaves the other name alone.
  ASSERT_TRUE(store->set("device-secret", "second value").has_value());
  EXPECT_EQ(store->get("device-secret").value(), "second value");
  EXPECT_EQ(store->get("device-id").value(), "AAECAwQFBgc=");

  // Whatever text the page keeps comes back byte for byte.
  const std::string awkward = std::string("line one\nline \"two\" \xc3\xa9\xf0\x9f\x94\x91 ") + '\0' + "after a NUL";
  ASSERT_TRUE(store->set("awkward", awkward).has_value());
  EXPECT_EQ(store->get("awkward").value(), awkward);

  // A fresh store object (as every command call makes) reads the same items.
  EXPECT_EQ(make_secret_service_store()->get("device-secret").value(), "second value");
}

TEST_F(SecretServiceStore, FilesItemsUnderTheServiceWithTheNameAsAccount) {
  ASSERT_TRUE(make_secret_service_store()->set("device-id", "the id").has_value());
  EXPECT_EQ(lookup_by_attributes(kService, "device-id"), "the id");
  // Another service's items are apart from this one's.
  auto other = make_secret_service_store("app.example.other");
  EXPECT_EQ(other->get("device-id").value(), std::nullopt);
  ASSERT_TRUE(other->set("device-id", "someone else's").has_value());
  EXPECT_EQ(make_secret_service_store()->get("device-id").value(), "the id");
}

TEST_F(SecretServiceStore, CommandsUseItWhenNoFileIsConfigured) {
  ASSERT_TRUE(morvo::secret_set("device-secret", "from the command").has_value());
  EXPECT_EQ(lookup_by_attributes(kService, "device-secret"), "from the command");
  EXPECT_EQ(morvo::secret_get("device-secret").value(), "from the command");
  EXPECT_EQ(morvo::secret_get("nothing-here").value(), std::nullopt);
  // A NUL would shorten the name on its way into the attribute table and reach another item.
  const std::string sneaky = std::string("device-secret") + '\0' + "x";
  EXPECT_EQ(morvo::secret_get(sneaky).error(), "secret name must not contain a NUL character");
  EXPECT_EQ(morvo::secret_set(sneaky, "v").error(), "secret name must not contain a NUL character");
  EXPECT_EQ(morvo::secret_get("device-secret").value(), "from the command");
}

// Without a Secret Service both commands answer the store's own error text. Run in a fresh child process,
// since the bus connection of this one is made once.
TEST(SecretServiceFailure, AnswersTheStoresErrorText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto unreachable = [] {
    ::unsetenv(kFileStoreVariable);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/morvo-test-bus", 1);
    auto got = morvo::secret_get("device-id");
    auto set = morvo::secret_set("device-id", "value");
    if (got.has_value() || set.has_value() || got.error().empty() || got.error() != set.error()) std::_Exit(1);
    std::fprintf(stderr, "error: %s\n", got.error().c_str());
    std::_Exit(0);
  };
  EXPECT_EXIT(unreachable(), ::testing::ExitedWithCode(0), "error: No keyring is running on this desktop");
}

// What the keyring's own texts become for the user (the raw text goes to the log).
TEST(KeyringErrors, ReadInPlainWords) {
  const std::string locked = "The keyring is locked. Unlock it when your desktop asks, then try again.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"the keyring is locked and was not unlocked", locked},
      {"Cannot create an item in a locked collection", locked},
      {"Object does not exist at path \"/org/freedesktop/secrets/collection/login\"",
       "The keyring has no collection to keep passwords in. Create one in your desktop's passwords app, then try "
       "again."},
      {"GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.secrets was not provided by "
       "any .service files",
       "No keyring is running on this desktop. Start one (GNOME Keyring, for example), then try again."},
      {"Timeout was reached", "The keyring didn't answer in time. Try again."},
      {"something unforeseen", "The keyring failed: something unforeseen"},
  };
  for (const auto& [raw, plain] : cases) EXPECT_EQ(morvo::secrets::plain_keyring_error(raw), plain) << raw;
}

// A locked keyring whose unlock prompt is turned away (no prompter can show without a display) reads as a
// failure, never as "no item": the page would otherwise make a new identity over the one it cannot read.
// In a child process with a keyring of its own, since locking it cannot be undone without a prompt.
TEST(LockedKeyring, ReadsAsAFailureNotAsAMissingItem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto locked = [] {
    ::unsetenv(kFileStoreVariable);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::string got_text;
    std::string never_text;
    std::string set_text;
    {
      PrivateKeyring keyring;
      auto store = make_secret_service_store();
      if (!store->set("device-secret", "kept").has_value()) std::_Exit(2);
      GError* error = nullptr;
      SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
      SecretCollection* collection = service ? secret_collection_for_alias_sync(
                                                   service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                   nullptr, &error)
                                             : nullptr;
      if (!collection) std::_Exit(3);
      GList* objects = g_list_append(nullptr, collection);
      const int locked_count = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
      g_list_free(objects);
      g_object_unref(collection);
      g_object_unref(service);
      if (locked_count != 1) std::_Exit(4);
      auto got = store->get("device-secret");
      got_text = got ? "read " + got->value_or("<no item>") : "error: " + got.error();
      // A name never stored reads as locked too: while the keyring is shut, "no item" can't be known, and
      // the page would make a new identity on it.
      auto never = store->get("device-id-never-stored");
      never_text = never ? "read " + never->value_or("<no item>") : "error: " + never.error();
      auto set = store->set("device-secret", "replaced");
      set_text = set ? std::string("stored") : "error: " + set.error();
    }
    std::fprintf(stderr, "get %s\nnever %s\nset %s\n", got_text.c_str(), never_text.c_str(), set_text.c_str());
    std::_Exit(0);
  };
  const std::string plain = "The keyring is locked\\. Unlock it when your desktop asks, then try again\\.";
  EXPECT_EXIT(locked(), ::testing::ExitedWithCode(0),
              "get error: " + plain + "\nnever error: " + plain + "\nset error: " + plain);
}

// ---- the file store --------------------------------------------------------------------------------------

TEST(FileStore, SetsReplacesAndGetsItemsInAFileOnlyTheOwnerCanRead) {
  TempDir dir;
  const fs::path file = dir.path() / "nested" / "secrets.json";
  auto store = make_file_store(file);
  EXPECT_EQ(store->get("device-id").value(), std::nullopt);

  ASSERT_TRUE(store->set("device-secret", "first").has_value());
  ASSERT_TRUE(store->set("device-id", "AAECAwQFBgc=").has_value());
  ASSERT_TRUE(store->set("device-secret", "second").has_value());
  EXPECT_EQ(store->get("device-secret").value(), "second");
  EXPECT_EQ(store->get("device-id").value(), "AAECAwQFBgc=");
  EXPECT_EQ(store->get("absent").value(), std::nullopt);

  const std::string awkward = std::string("quote \" backslash \\ newline \n ") + '\0' + " \xc3\xa9";
  ASSERT_TRUE(store->set("awkward", awkward).has_value());
  EXPECT_EQ(make_file_store(file)->get("awkward").value(), awkward);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing is left behind but the file and its lock.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"secrets.json", "secrets.json.lock"}));
}

TEST(FileStore, LeavesAnUnreadableFileAsItIsAndSaysWhy) {
  TempDir dir;
  const fs::path file = dir.path() / "secrets.json";
  for (const std::string broken : {"{not json", "[\"a list\"]", "{\"device-id\": 42}"}) {
    write_file(file, broken);
    auto store = make_file_store(file);
    auto got = store->get("device-id");
    ASSERT_FALSE(got.has_value()) << broken;
    EXPECT_NE(got.error().find(file.string()), std::string::npos) << got.error();
    auto set = store->set("device-secret", "value");
    ASSERT_FALSE(set.has_value()) << broken;
    EXPECT_EQ(read_file(file), broken);
  }
}

TEST(FileStore, AnswersTheSystemsErrorWhenTheFileCannotBeWritten) {
  TempDir dir;
  write_file(dir.path() / "plain-file", "x");
  auto store = make_file_store(dir.path() / "plain-file" / "secrets.json");
  auto set = store->set("device-id", "v");
  ASSERT_FALSE(set.has_value());
  EXPECT_NE(set.error().find("os error"), std::string::npos) << set.error();
  auto got = store->get("device-id");
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().find("os error"), std::string::npos) << got.error();
}

TEST(FileStore, WritersInSeveralProcessesLoseNoItem) {
  TempDir dir;
  const fs::path file = dir.path() / "secrets.json";
  constexpr int kWriters = 6;
  constexpr int kItems = 15;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = make_file_store(file);
      for (int item = 0; item < kItems; ++item) {
        const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(item);
        if (!store->set(name, name + "-value").has_value()) std::_Exit(1);
      }
      std::_Exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = make_file_store(file);
  std::vector<std::string> lost;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int item = 0; item < kItems; ++item) {
      const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(item);
      if (store->get(name).value_or(std::nullopt) != name + "-value") lost.push_back(name);
    }
  }
  EXPECT_EQ(lost, std::vector<std::string>{});
}

TEST(FileStore, IsWhatTheCommandsUseWhenTheSettingNamesIt) {
  TempDir dir;
  const fs::path file = dir.path() / "secrets.json";
  ::setenv(kFileStoreVariable, file.c_str(), 1);
  EXPECT_EQ(morvo::secret_get("device-id").value(), std::nullopt);
  ASSERT_TRUE(morvo::secret_set("device-id", "AAECAwQFBgc=").has_value());
  EXPECT_EQ(morvo::secret_get("device-id").value(), "AAECAwQFBgc=");
  EXPECT_EQ(make_file_store(file)->get("device-id").value(), "AAECAwQFBgc=");
  ::unsetenv(kFileStoreVariable);
}

}  // namespace
