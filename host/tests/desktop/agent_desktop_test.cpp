// Our desktop agent, found like any agent program and driven through the host's desktop command, against the
// GTK fixture app on a private session bus and display (see host/cmake/agent-desktop-tests.cmake).
#include "dispatch/commands.hpp"
#include "fixture_app.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using morvo::json;
using morvo::testing::FixtureApp;
// Answers are compared whatever the order of their keys.
using Answer = nlohmann::json;

constexpr auto kPoll = std::chrono::milliseconds(200);
// The 30 s count the pauses alone (150 times 200 ms); each listing between them adds its own time.
constexpr int kPolls = 150;  // 30 s: a loaded machine starts GTK slowly

// Sets the IsEnabled property of org.a11y.Status on the session bus, which the whole suite shares,
// so a test that turns it off has to turn it on again. A failed ASSERT leaves this function only;
// the calling test goes on.
void switch_accessibility(bool on) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GError* error = nullptr;
  // Properties.Set takes the interface, the property and the value boxed as a variant, hence
  // "(ssv)". The call takes over the floating argument tuple, so only the reply and the connection
  // are released here.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  ASSERT_NE(reply, nullptr) << (error ? error->message : "");
  g_variant_unref(reply);
  g_object_unref(bus);
}

// Runs a tool that should succeed and parses its answer. An error is recorded as a test failure
// and gives null, so a test that goes on to index the answer first asserts that it is an object.
Answer data_of(const std::string& tool, const json& input) {
  const auto answer = morvo::agent_desktop_call(tool, input);
  if (!answer) {
    ADD_FAILURE() << tool << " " << input.dump() << ": " << answer.error();
    return nullptr;
  }
  return Answer::parse(*answer);
}

// The mirror of data_of: here an answer is the failure. The empty string it then returns matches
// none of the expected code prefixes, so the caller's check fails as well.
std::string error_of(const std::string& tool, const json& input) {
  const auto answer = morvo::agent_desktop_call(tool, input);
  if (answer) {
    ADD_FAILURE() << tool << " " << input.dump() << " answered " << *answer;
    return {};
  }
  return answer.error();
}

// The details the host puts after the message and hint: the JSON from the first "{".
Answer details_in(const std::string& error) {
  // The JSON has to run to the end of the text, and the message and hint before it must hold no
  // brace of their own. Text that does not parse gives a discarded value instead of an exception,
  // which is_object() reports as false.
  const auto brace = error.find('{');
  if (brace == std::string::npos) return nullptr;
  return Answer::parse(error.substr(brace), nullptr, false);
}

// FixtureApp returns once the process is spawned, which is before GTK has put the app on the
// accessibility bus, so tests call this before their first snapshot. It returns the pid the agent
// lists for the app, or 0 after recording a failure.
unsigned wait_for_app(const std::string& name) {
  for (int i = 0; i < kPolls; ++i) {
    const Answer listed = data_of("desktop_list_apps", json::object());
    // data_of gives null on an error. That error has already failed the test, even if a later
    // round finds the app.
    if (listed.is_object()) {
      for (const auto& app : listed["apps"]) {
        if (app["name"] == name) return app["pid"].get<unsigned>();
      }
    }
    std::this_thread::sleep_for(kPoll);
  }
  ADD_FAILURE() << name << " never showed on the accessibility bus";
  return 0;
}

// Returns the first element with this role and name; an element without a name counts as "". On a
// miss the failure is recorded and a made-up ref is returned, so the test can run on to its other
// checks.
std::string ref_of(const Answer& snapshot, const std::string& role, const std::string& name) {
  for (const auto& element : snapshot["elements"]) {
    if (element["role"] == role && element.value("name", "") == name) return element["ref"];
  }
  ADD_FAILURE() << "no " << role << " \"" << name << "\" in " << snapshot.dump();
  return "@missing:e1";
}

// The suite shares one folder, one environment and one accessibility switch, all set up before the
// first test. Each test starts its own app, so no window or counter carries over from the test
// before.
class DesktopAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The pid keeps two runs at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("agent-desktop-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "root/runtime/agent-tools/node_modules/.bin");
    fs::create_symlink(MORVO_AGENT_DESKTOP, dir_ / "root/runtime/agent-tools/node_modules/.bin/agent-desktop");
    fs::create_directories(dir_ / "runtime");
    // Only the owner gets access, as the XDG base directory specification asks of a runtime
    // folder.
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    // Found where the host looks, ahead of any installed copy; snapshots kept in a runtime folder of the test's.
    ::setenv("VURI_ROOT", (dir_ / "root").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    switch_accessibility(true);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // An app of the test's own name, once the accessibility bus lists it.
  std::string app_name() const {
    // The running test's name makes the app's name unique, as in "Morvo
    // PressSendsKeysToTheNamedApp", so an app left on the bus by an earlier test can't be mistaken
    // for this one. It can be called only while a test runs.
    return std::string("Morvo ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  Answer snapshot_of(const std::string& app) {
    return data_of("desktop_snapshot", {{"app", app}});
  }

  static inline fs::path dir_;
};

TEST_F(DesktopAgent, StatusTellsTheBusAccessibilityAndSessionAndListAppsShowsTheApp) {
  const Answer status = data_of("desktop_status", json::object());
  // The whole object is compared, so a key added to the status answer fails here too.
  EXPECT_EQ(status, (Answer{{"bus", true}, {"accessibility", true}, {"session", "x11"}, {"input", true}}));
  // The settings screen's query finds the same program and carries its status answer.
  const auto cli = morvo::agent_cli_status();
  ASSERT_TRUE(cli.has_value());
  EXPECT_EQ((*cli)["desktop"], true);
  // desktopStatus is a string holding the agent's full printed object, so it is parsed first and
  // then its "data" is compared.
  EXPECT_EQ(Answer::parse((*cli)["desktopStatus"].get<std::string>())["data"], status);

  FixtureApp app(app_name());
  EXPECT_EQ(wait_for_app(app_name()), static_cast<unsigned>(app.pid()));
}

TEST_F(DesktopAgent, SnapshotGivesRefsToTheInteractiveElementsOnly) {
  FixtureApp app(app_name());
  wait_for_app(app_name());
  const Answer snapshot = snapshot_of(app_name());
  ASSERT_TRUE(snapshot.is_object());
  EXPECT_EQ(snapshot["app"], app_name());
  EXPECT_EQ(snapshot["window"]["title"], app_name() + " main");

  // The captured group is the snapshot's id, which has to equal the "snapshot" field: a ref
  // carries the snapshot it belongs to.
  const std::regex shape("@([a-z0-9]{8}):e[0-9]+");
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& element : snapshot["elements"]) {
    std::smatch parts;
    const std::string ref = element["ref"];
    ASSERT_TRUE(std::regex_match(ref, parts, shape)) << ref;
    EXPECT_EQ(parts[1].str(), snapshot["snapshot"].get<std::string>());
    seen.emplace_back(element["role"], element.value("name", ""));
  }
  // The order is compared too. It is the order in which the fixture packs its widgets, so a widget
  // added or moved there has to be changed here.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"push button", "Count"}, {"push button", "Rename me"}, {"text", "Name"}, {"spin button", "Level"}};
  EXPECT_EQ(seen, expected) << "the label is not interactive and stays out";
}

TEST_F(DesktopAgent, ClickTypeAndSetValueChangeTheApp) {
  FixtureApp app(app_name());
  wait_for_app(app_name());
  // One snapshot serves the whole test: the refs stay good while the field's text and the level
  // change, because the elements keep their roles and names.
  const Answer snapshot = snapshot_of(app_name());

  EXPECT_EQ(morvo::agent_desktop_call("desktop_click", {{"ref", ref_of(snapshot, "push button", "Count")}}), "done");
  EXPECT_TRUE(app.printed("label Clicked 1"));

  const std::string field = ref_of(snapshot, "text", "Name");
  // Text that a shell or an option parser would take apart arrives as typed.
  const std::string hostile = "-- $(touch x) `id` \"q\" 'r'";
  EXPECT_EQ(morvo::agent_desktop_call("desktop_type", {{"ref", field}, {"text", hostile}}), "done");
  EXPECT_TRUE(app.printed("entry " + hostile));
  // Only the answer is checked for empty text, as there is no new line to wait for.
  EXPECT_EQ(morvo::agent_desktop_call("desktop_type", {{"ref", field}, {"text", ""}}), "done");

  EXPECT_EQ(morvo::agent_desktop_call("desktop_set_value", {{"ref", field}, {"value", "Replaced"}}), "done");
  // The fixture prints the field's whole content, so this line appears only if the value took the
  // place of the earlier text. A value added to it would print a longer line.
  EXPECT_TRUE(app.printed("entry Replaced"));

  const std::string level = ref_of(snapshot, "spin button", "Level");
  EXPECT_EQ(morvo::agent_desktop_call("desktop_set_value", {{"ref", level}, {"value", "7"}}), "done");
  EXPECT_TRUE(app.printed("level 7"));
  // "seven" is no number, and 11 lies above the spin button's range of 0 to 10. Both give the same
  // code, but the second also carries the limits in its details.
  EXPECT_TRUE(error_of("desktop_set_value", {{"ref", level}, {"value", "seven"}}).starts_with("INVALID_VALUE: "));
  const std::string outside = error_of("desktop_set_value", {{"ref", level}, {"value", "11"}});
  EXPECT_TRUE(outside.starts_with("INVALID_VALUE: ")) << outside;
  EXPECT_EQ(details_in(outside), (Answer{{"minimum", 0.0}, {"maximum", 10.0}}));
}

TEST_F(DesktopAgent, PressSendsKeysToTheNamedApp) {
  FixtureApp app(app_name());
  wait_for_app(app_name());
  // The fixture prints the modifiers it finds in the event's state, so "A" has to arrive with
  // Shift held and cmd has to arrive as Control.
  const struct {
    std::string keys;
    std::string printed;
  } cases[] = {{"return", "key Return"}, {"cmd+s", "key ctrl+s"}, {"A", "key shift+A"}, {"ctrl+shift+f5", "key ctrl+shift+F5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(morvo::agent_desktop_call("desktop_press", {{"app", app_name()}, {"keys", c.keys}}), "done") << c.keys;
    EXPECT_TRUE(app.printed(c.printed)) << c.keys;
  }
  EXPECT_TRUE(error_of("desktop_press", {{"keys", "hyper+x"}}).starts_with("INVALID_KEYS: "));
  EXPECT_TRUE(error_of("desktop_press", {{"app", "Morvo Nobody"}, {"keys", "x"}}).starts_with("APP_NOT_FOUND: "));
}

TEST_F(DesktopAgent, NothingAimedAtTheHostOrWhatItStartedIsDone) {
  // The app stands for the host's window: a focused button, as an approval card's "Allow" would be. The
  // test names itself the host, so the app, its child, is one of the processes the host started.
  FixtureApp app(app_name());
  wait_for_app(app_name());
  const Answer snapshot = snapshot_of(app_name());
  const std::string count = ref_of(snapshot, "push button", "Count");
  const std::string field = ref_of(snapshot, "text", "Name");
  // This key press shows that the app does receive the agent's keys. Without it, the unchanged
  // lines at the end could just mean that no key ever got there.
  ASSERT_EQ(morvo::agent_desktop_call("desktop_press", {{"app", app_name()}, {"keys", "f9"}}), "done");
  ASSERT_TRUE(app.printed("key F9"));
  const auto before = app.lines();

  ::setenv("MORVO_HOST_PID", std::to_string(::getpid()).c_str(), 1);
  // Both refs were taken before MORVO_HOST_PID was set, so the click, type and set-value cases
  // show that the owner is checked when the action is asked for, not just when a snapshot is made.
  const struct {
    const char* tool;
    json input;
  } cases[] = {
      {"desktop_snapshot", {{"app", app_name()}}},
      {"desktop_click", {{"ref", count}}},
      {"desktop_type", {{"ref", field}, {"text", "typed"}}},
      {"desktop_set_value", {{"ref", field}, {"value", "set"}}},
      {"desktop_press", {{"app", app_name()}, {"keys", "space"}}},
      // No app named: the keys would go to the focused window, which is the host's.
      {"desktop_press", {{"keys", "space"}}},
      {"desktop_press", {{"keys", "return"}}},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(c.tool, c.input);
    EXPECT_TRUE(error.starts_with("OWN_WINDOW: The desktop agent does not act on Morvo AI's own windows")) << c.tool << " " << c.input.dump() << ": " << error;
  }
  ::unsetenv("MORVO_HOST_PID");
  EXPECT_EQ(app.lines(), before) << "an action reached the app";
  // The same app is acted on as soon as it is not the host's.
  EXPECT_EQ(morvo::agent_desktop_call("desktop_click", {{"ref", count}}), "done");
  // The count is 1 and not 2, which also shows that the refused click and key presses never
  // reached the button.
  EXPECT_TRUE(app.printed("label Clicked 1"));
}

TEST_F(DesktopAgent, AnElementWhoseNameChangedIsAStaleRef) {
  FixtureApp app(app_name());
  wait_for_app(app_name());
  const Answer snapshot = snapshot_of(app_name());
  const std::string rename = ref_of(snapshot, "push button", "Rename me");
  ASSERT_EQ(morvo::agent_desktop_call("desktop_click", {{"ref", rename}}), "done");
  // Waits until the label has changed; before that, the old ref would still match the button.
  ASSERT_TRUE(app.printed("renamed"));

  const std::string hint = " The ref is out of date: call desktop_snapshot again.";
  const std::string snapshot_id = snapshot["snapshot"];
  // Three ways to be stale: the element has another name now, the snapshot has no element 99, and
  // no snapshot has the id zzzzzzzz. The last two are well formed, so they must not be answered as
  // INVALID_REF.
  for (const std::string& ref : {rename, "@" + snapshot_id + ":e99", std::string("@zzzzzzzz:e1")}) {
    const std::string error = error_of("desktop_click", {{"ref", ref}});
    EXPECT_TRUE(error.starts_with("STALE_REF: ")) << ref << ": " << error;
    EXPECT_TRUE(error.ends_with(hint)) << error;
  }
  // A fresh snapshot names it again.
  const Answer again = snapshot_of(app_name());
  EXPECT_EQ(morvo::agent_desktop_call("desktop_click", {{"ref", ref_of(again, "push button", "Renamed")}}), "done");
}

TEST_F(DesktopAgent, SeveralWindowsAreAmbiguousUntilAWindowIsChosen) {
  FixtureApp app(app_name(), 2);
  wait_for_app(app_name());
  const std::string error = error_of("desktop_snapshot", {{"app", app_name()}});
  ASSERT_TRUE(error.starts_with("AMBIGUOUS_TARGET: ")) << error;
  EXPECT_NE(error.find(" Several windows match: call desktop_snapshot again with a window_id from the details. "),
            std::string::npos);
  const Answer details = details_in(error);
  ASSERT_TRUE(details.is_object()) << error;
  ASSERT_EQ(details["windows"].size(), 2u);

  std::string second;
  // The window is found by its title, so the order of the listed windows does not matter.
  for (const auto& window : details["windows"]) {
    if (window["title"] == app_name() + " window 2") second = window["window_id"];
  }
  ASSERT_FALSE(second.empty()) << details.dump();
  const Answer snapshot = data_of("desktop_snapshot", {{"app", app_name()}, {"window_id", second}});
  EXPECT_EQ(snapshot["window"]["window_id"], second);
  EXPECT_EQ(snapshot["window"]["title"], app_name() + " window 2");
  // Called for its check alone: it fails the test if the chosen window's button is not in the
  // snapshot.
  ref_of(snapshot, "push button", "Other");
  EXPECT_TRUE(error_of("desktop_snapshot", {{"app", app_name()}, {"window_id", "1-none"}}).starts_with("WINDOW_NOT_FOUND: "));
}

TEST_F(DesktopAgent, LaunchOpensTheDesktopEntryOfThatName) {
  const fs::path data = dir_ / "data";
  fs::create_directories(data / "applications");
  // Differs from the name other tests' apps get, so the wait below can be met only by the app that
  // the desktop entry starts.
  const std::string launched = app_name() + " Window";
  // The stream is a temporary, so the file is written and closed by the end of the statement,
  // before the launch looks for it. The quotes in Exec keep a path or a name with spaces as one
  // argument.
  std::ofstream(data / "applications" / "morvo-launch-fixture.desktop")
      << "[Desktop Entry]\nType=Application\nName=Morvo Launch Fixture\nExec=\"" << MORVO_DESKTOP_FIXTURE
      << "\" --app-name \"" << launched << "\"\n";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  // The name is given in lower case while the entry has capitals: the match ignores case.
  const Answer answer = data_of("desktop_launch", {{"app", "morvo launch fixture"}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["id"], "morvo-launch-fixture.desktop");
  const unsigned pid = wait_for_app(launched);
  EXPECT_GT(pid, 0u);
  // No FixtureApp owns this process, so the test ends it itself. The check matters: kill with pid
  // 0 would signal the test's own process group.
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  EXPECT_TRUE(error_of("desktop_launch", {{"app", "Morvo No Such App"}}).starts_with("APP_NOT_FOUND: "));
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(DesktopAgent, AccessibilityOffAndNoBusHaveCodesOfTheirOwn) {
  switch_accessibility(false);
  // Both answers are collected while accessibility is off and checked after it is on again, so the
  // time it is off for the shared bus stays short. The status call still answers, while the
  // snapshot is refused.
  const Answer status = data_of("desktop_status", json::object());
  const std::string off = error_of("desktop_snapshot", {{"app", "Morvo Anything"}});
  switch_accessibility(true);
  EXPECT_EQ(status["accessibility"], false);
  EXPECT_EQ(status["bus"], true);
  EXPECT_TRUE(off.starts_with("ACCESSIBILITY_OFF: ")) << off;
  EXPECT_EQ(off.find("System Settings"), std::string::npos) << "no Mac hint: " << off;

  // Copied into a string, because the setenv that follows may invalidate the pointer getenv
  // returned.
  const std::string session = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  // The address names a socket that does not exist. The status still answers and reports the bus
  // as false, while listing apps fails with a code of its own.
  const Answer unreachable = data_of("desktop_status", json::object());
  const std::string no_bus = error_of("desktop_list_apps", json::object());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
  EXPECT_EQ(unreachable["bus"], false);
  EXPECT_TRUE(no_bus.starts_with("ACCESSIBILITY_UNAVAILABLE: ")) << no_bus;
}

}  // namespace
