// The router without a window: own commands and plugin rows by name, the grants' refusal before a row
// runs, what a missing row or plugin answers, and one answer per call whatever a row does.
#include "dispatch/router.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

using namespace morvo;

namespace {

// Collects what a Router does without any window: the outbox's callback is empty, so replies wait
// until replies() takes them. outbox stands before router because members are built in that order
// and router's initializer uses it.
struct Harness {
  Outbox outbox{[] {}};
  std::vector<std::string> own_seen;
  std::vector<std::string> rows_run;
  Router router{outbox, [this](std::uint64_t call, const std::string& name, const json& args) {
                  // False says that the name is not an own command. For "other" the router then
                  // answers "Command other not found".
                  if (name != "own") return false;
                  own_seen.push_back(args.dump());
                  outbox.push(Reply{call, true, json("own answer")});
                  return true;
                }};

  Harness() {
    // Rows built with answer_now return their answer. The two written out in full receive an
    // Answer to call instead, which lets one answer and then throw, and the other return without
    // answering.
    router.add({"kit",
                {answer_now("echo", {"value"}, "the value", [this](const json& args) -> Result<json> {
                   rows_run.push_back("echo");
                   return args.at("value");
                 }),
                 answer_now("refuse", {}, "never", [](const json&) -> Result<json> {
                   return std::unexpected(std::string("refused by the row"));
                 }),
                 answer_now("throws", {}, "never", [](const json&) -> Result<json> { throw std::runtime_error("row broke"); }),
                 answer_now("throws-other", {}, "never", [](const json&) -> Result<json> { throw 7; }),
                 {"answers-then-throws", {}, PluginRuns::Main, "first",
                  [](const json&, Answer answer) {
                    answer(json("first"));
                    // The call already has its answer here, so the router has to swallow this
                    // error. A second reply would fail the check in replies().
                    throw std::runtime_error("too late");
                  }},
                 {"drops", {}, PluginRuns::Later, "never", [](const json&, Answer) {}}}});
    // No rows at all. The last field is the text put after the command name when a row is missing;
    // kit leaves it out and gets " is not supported".
    router.add({"quiet", {}, " is not supported on this platform"});
  }

  // Every reply the outbox holds, by call; a second reply for one call fails the test.
  std::map<std::uint64_t, Reply> replies() {
    // Keyed by call number, so the order in which replies were pushed doesn't matter; outbox items
    // of other kinds are skipped.
    std::map<std::uint64_t, Reply> out;
    for (auto& item : outbox.take_all()) {
      if (auto* reply = std::get_if<Reply>(&item)) {
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_FALSE(out.contains(reply->call)) << "call " << reply->call << " answered twice";
        out[reply->call] = *reply;
      }
    }
    return out;
  }
};

TEST(Router, AnswersEveryCallOnceByItsName) {
  struct Case {
    std::string cmd;
    json args;
    bool ok;
    json value;
  };
  const std::vector<Case> cases = {
      {"own", {{"a", 1}}, true, "own answer"},
      {"other", json::object(), false, "Command other not found"},
      {"plugin:kit|echo", {{"value", 42}}, true, 42},
      {"plugin:kit|refuse", json::object(), false, "refused by the row"},
      {"plugin:kit|throws", json::object(), false, "row broke"},
      {"plugin:kit|throws-other", json::object(), false, "plugin:kit|throws-other failed with an unknown error"},
      {"plugin:kit|answers-then-throws", json::object(), true, "first"},
      {"plugin:kit|drops", json::object(), false, "the call ended without an answer"},
      {"plugin:kit|nothing", json::object(), false, "plugin:kit|nothing is not supported"},
      {"plugin:kit", json::object(), false, "plugin:kit| is not supported"},
      {"plugin:quiet|anything", json::object(), false, "plugin:quiet|anything is not supported on this platform"},
      {"plugin:elsewhere|x", json::object(), false, "Command plugin:elsewhere|x not found"},
      // A row's name is the whole command: no prefix or case folding reaches it.
      {"plugin:kit|ECHO", {{"value", 1}}, false, "plugin:kit|ECHO is not supported"},
      {"plugin:kit|echo|more", {{"value", 1}}, false, "plugin:kit|echo|more is not supported"},
  };
  Harness h;
  // Calls are numbered from 1 in table order, so cases[i] is answered as call i + 1: the echo row
  // at index 2 is call 3.
  std::uint64_t call = 1;
  for (const auto& c : cases) h.router.route(call++, c.cmd, c.args);
  // No row here keeps its Answer after returning, so all replies are in the outbox once the loop
  // ends, even the one for the dropped call.
  auto replies = h.replies();
  // Stops on a missing reply, which the indexing below would otherwise turn into a default Reply.
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Reply& reply = replies[i + 1];
    EXPECT_EQ(reply.ok, cases[i].ok) << cases[i].cmd;
    EXPECT_EQ(reply.value, cases[i].value) << cases[i].cmd;
  }
  EXPECT_EQ(h.own_seen, std::vector<std::string>{R"({"a":1})"});
}

TEST(Router, AdmissionRefusesPluginCallsBeforeTheirRowRunsButNotOwnCommands) {
  Harness h;
  std::vector<std::string> asked;
  // nullopt admits the call; a string refuses it and becomes the error text of the reply.
  h.router.set_admission([&asked](std::string_view cmd, const json&) -> std::optional<std::string> {
    asked.emplace_back(cmd);
    if (cmd == "plugin:kit|refuse") return std::nullopt;
    return "not granted: " + std::string(cmd);
  });
  h.router.route(1, "plugin:kit|echo", {{"value", 1}});
  // No plugin of this name exists, yet the answer is the refusal and not "not found": admission is
  // asked before the plugin is looked up.
  h.router.route(2, "plugin:elsewhere|x", json::object());
  // The one admitted call goes to a row with an error text of its own, which proves that the row
  // ran.
  h.router.route(3, "plugin:kit|refuse", json::object());
  h.router.route(4, "own", json::object());
  auto replies = h.replies();
  EXPECT_EQ(replies[1].value, "not granted: plugin:kit|echo");
  EXPECT_EQ(replies[2].value, "not granted: plugin:elsewhere|x");
  EXPECT_EQ(replies[3].value, "refused by the row");
  EXPECT_TRUE(replies[4].ok);
  EXPECT_TRUE(h.rows_run.empty());
  // "own" is missing from the list because own commands are answered without asking admission.
  EXPECT_EQ(asked, (std::vector<std::string>{"plugin:kit|echo", "plugin:elsewhere|x", "plugin:kit|refuse"}));
}

TEST(Router, ALaterRowAnswersFromItsOwnThreadAndAnUnknownPluginTextCanBeSet) {
  Outbox outbox{[] {}};
  std::promise<void> answered;
  std::thread worker;
  // Without a handler for own commands, a name that is no plugin call ends as "not found".
  Router router(outbox, nullptr);
  router.add({"slow",
              {{"work", {}, PluginRuns::Later, "done", [&](const json&, Answer answer) {
                  // The row returns with its call still open, and the copied Answer carries the
                  // call into the thread. The promise is set after answering, so whoever waits on
                  // it finds the reply already in the outbox.
                  worker = std::thread([answer, &answered] {
                    answer(json("done"));
                    answered.set_value();
                  });
                }}}});
  // Replaces the usual "Command ... not found" for plugins that were not added; call 3 shows that
  // other names keep it.
  router.set_unknown_plugin([](std::string_view cmd) { return "no window for " + std::string(cmd); });
  router.route(1, "plugin:slow|work", json::object());
  router.route(2, "plugin:window|title", json::object());
  router.route(3, "own", json::object());
  answered.get_future().wait();
  // A thread object that is still joinable when destroyed ends the whole program.
  worker.join();
  std::map<std::uint64_t, Reply> replies;
  for (auto& item : outbox.take_all()) {
    if (auto* reply = std::get_if<Reply>(&item)) replies[reply->call] = *reply;
  }
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1].value, "done");
  EXPECT_EQ(replies[2].value, "no window for plugin:window|title");
  EXPECT_EQ(replies[3].value, "Command own not found");
}

}  // namespace
