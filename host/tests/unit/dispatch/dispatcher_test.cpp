// The dispatcher without any window: name matching, argument errors, background calls, exactly one answer.
#include "dispatch/dispatcher.hpp"
#include "models/sidecars.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace morvo;
using namespace std::chrono_literals;

namespace {

// Collects what the dispatcher sends, as the main thread would drain it.
struct Harness {
  // Serves only the waiting in await_replies. It does not guard seen, which belongs to the test's
  // own thread.
  std::mutex mutex;
  std::condition_variable changed;
  // Declared after the mutex and the condition variable because its callback uses both. Members
  // are destroyed in reverse order, so the pool and the app go before the outbox they send to.
  Outbox outbox{[this] {
    std::lock_guard lock(mutex);
    changed.notify_all();
  }};
  QueuedHostApp app{outbox, "/tmp/morvo-dispatcher-test", "/tmp"};
  Sidecars sidecars;
  WorkerPool pool;
  // Everything taken from the outbox so far, in queue order: replies, events and channel messages
  // together. Tests that check order read it directly.
  std::vector<Outgoing> seen;

  void drain() {
    for (auto& item : outbox.take_all()) seen.push_back(std::move(item));
  }
  // Returns every reply since the harness was created, not just the new ones, so a count passed to
  // await_replies must include replies already seen.
  std::vector<Reply> replies() {
    drain();
    std::vector<Reply> out;
    for (auto& item : seen)
      if (auto* reply = std::get_if<Reply>(&item)) out.push_back(*reply);
    return out;
  }
  // Waits until `count` replies arrived (or 10 s passed), then a little longer to catch a second answer.
  std::vector<Reply> await_replies(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      if (replies().size() >= count || std::chrono::steady_clock::now() > deadline) break;
      std::unique_lock lock(mutex);
      // The replies were counted before the lock was taken, so a notification can slip in between
      // and be lost. The 20 ms cap makes the loop look again anyway.
      changed.wait_for(lock, 20ms);
    }
    std::this_thread::sleep_for(50ms);
    return replies();
  }
  // Waits until any reply is there, not this one in particular. When other calls are answered
  // earlier, the reply asked for must follow within the short extra wait. A missing or doubled
  // answer fails the test, and with none at all an empty Reply is returned so the caller can go
  // on.
  Reply reply_for(std::uint64_t call) {
    auto all = await_replies(1);
    std::vector<Reply> matching;
    for (auto& reply : all)
      if (reply.call == call) matching.push_back(reply);
    EXPECT_EQ(matching.size(), 1u) << "call " << call << " must be answered exactly once";
    return matching.empty() ? Reply{} : matching.front();
  }
};

// Builds the expected text for an absent argument: for secret_set and value it is "invalid args
// `value` for command `secret_set`: command secret_set missing required key value".
std::string missing(std::string_view cmd, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: command " +
         std::string(cmd) + " missing required key " + std::string(key);
}

}  // namespace

TEST(DispatcherNames, UnknownNamesAreNotHandledAndNothingIsAnswered) {
  Harness h;
  Dispatcher dispatcher(h.app, h.sidecars, h.outbox, h.pool);
  for (const char* name : {"OPEN_URL", "open_url ", " open_url", "Open_url", "", "open", "plugin:opener|open_url",
                           "pdf_text\n"}) {
    // False means the name is not in the table, and answering is then left to the caller. Names
    // are compared exactly, so case, spaces and a trailing newline all count.
    EXPECT_FALSE(dispatcher.dispatch(1, name, json::object())) << '"' << name << '"';
  }
  // Gives a wrongly started background job time to answer before the outbox is found empty.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(h.replies().empty());
}

TEST(DispatcherTable, HoldsTheNineteenCommandsOnceEach) {
  std::map<std::string_view, int> seen;
  int background = 0;
  for (const auto& spec : command_table()) {
    // Counting by name, rather than collecting a set, lets the check below tell a command listed
    // twice from one listed once.
    ++seen[spec.name];
    if (spec.runs == Runs::Background) ++background;
    for (const auto& arg : spec.args) {
      // Page keys and native parameter names are the same single lower-case word.
      EXPECT_EQ(arg.key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string_view::npos)
          << spec.name << " key " << arg.key;
    }
  }
  EXPECT_EQ(seen.size(), 19u);  // sidecar_ended and model_files_remove among them
  for (auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(background, 9);  // the two keychain commands among them: the keyring may prompt
}

// Every command that takes arguments, called with an empty object, names its first key and does not run.
TEST(DispatcherArgs, EmptyObjectNamesTheFirstMissingKeyOfEveryCommand) {
  Harness h;
  Dispatcher dispatcher(h.app, h.sidecars, h.outbox, h.pool);
  std::map<std::uint64_t, std::string> expected;
  std::uint64_t call = 0;
  for (const auto& spec : command_table()) {
    if (spec.args.empty()) continue;
    ++call;
    // A known name counts as handled even when its arguments are bad: dispatch returns true and
    // the error arrives as the reply.
    ASSERT_TRUE(dispatcher.dispatch(call, std::string(spec.name), json::object()));
    expected[call] = missing(spec.name, spec.args.front().key);
  }
  auto replies = h.await_replies(expected.size());
  ASSERT_EQ(replies.size(), expected.size());
  for (auto& reply : replies) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, json(expected[reply.call]));
  }
}

TEST(DispatcherArgs, ArgumentErrorsNameTheFirstBadKeyInTableOrder) {
  struct Case {
    const char* cmd;
    json args;
    std::string error;
  };
  // The length is given because a plain literal would end at the NUL: "victim.gguf" has 11
  // characters and the NUL is the twelfth.
  const std::string nul = std::string("victim.gguf\0", 12);
  auto refused_nul = [](std::string_view cmd, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
           "`: invalid value: a name or path must not contain a NUL character";
  };
  // Starts from arguments that are complete and of the right types and replaces one, so the error
  // can be about that key only.
  auto download_with = [](const char* key, const std::string& value) {
    json args = {{"id", "m"}, {"url", "https://x/"}, {"dir", "/m"}, {"filename", "f.gguf"}, {"bytes", 1},
                 {"sha256", std::string(64, '0')}};
    args[key] = value;
    return args;
  };
  // Arguments are checked one key at a time in table order, and the first fault ends the check.
  // With name 7 and binary 8 only name is reported, and a text for bytes is reported although
  // sha256 is missing as well. Elements are counted from 0. Two files cases are parsed from text
  // because nested braces holding a text and a number would build an object instead of an array.
  const std::vector<Case> cases = {
      // name and binary are read first; the text given for the list fails.
      {"start_sidecar", {{"name", "llama"}, {"binary", "/bin/true"}, {"args", "--port 1"}},
       "invalid args `args` for command `start_sidecar`: invalid type: string \"--port 1\", expected a sequence"},
      {"start_sidecar", {{"name", 7}, {"binary", 8}, {"args", "x"}},
       "invalid args `name` for command `start_sidecar`: invalid type: integer `7`, expected a string"},
      {"start_sidecar", {{"name", "a"}, {"binary", "b"}, {"args", {"ok", 3}}},
       "invalid args `args` for command `start_sidecar`: invalid type: integer `3`, expected a string at element 1"},
      {"open_url", {{"url", nullptr}}, "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {"open_url", json::array({"https://a"}), missing("open_url", "url")},
      {"secret_set", {{"name", "device-id"}}, missing("secret_set", "value")},
      {"secret_set", {{"name", "a"}, {"value", true}},
       "invalid args `value` for command `secret_set`: invalid type: boolean `true`, expected a string"},
      {"model_download_file",
       {{"id", "a"}, {"url", "u"}, {"dir", "d"}, {"filename", "f"}, {"bytes", -5}, {"sha256", "s"}},
       "invalid args `bytes` for command `model_download_file`: invalid value: integer `-5`, expected u64"},
      {"model_download_file",
       {{"id", "a"}, {"url", "u"}, {"dir", "d"}, {"filename", "f"}, {"bytes", 1.5}, {"sha256", "s"}},
       "invalid args `bytes` for command `model_download_file`: invalid type: floating point `1.5`, expected u64"},
      {"model_download_file", {{"id", "a"}, {"url", "u"}, {"dir", "d"}, {"filename", "f"}, {"bytes", "12"}},
       "invalid args `bytes` for command `model_download_file`: invalid type: string \"12\", expected u64"},
      {"model_files_present", {{"dir", "/m"}, {"files", {{{"filename", "a.gguf"}}}}},
       "invalid args `files` for command `model_files_present`: missing field `bytes` at element 0"},
      {"model_files_present", {{"dir", "/m"}, {"files", {"a.gguf"}}},
       "invalid args `files` for command `model_files_present`: invalid type: string \"a.gguf\", expected struct "
       "FileCheck at element 0"},
      {"model_files_present", json::parse(R"({"dir": "/m", "files": [["a.gguf"]]})"),
       "invalid args `files` for command `model_files_present`: invalid length 1, expected struct FileCheck with 2 "
       "elements at element 0"},
      {"model_files_present", json::parse(R"({"dir": "/m", "files": [["a.gguf", -1]]})"),
       "invalid args `files` for command `model_files_present`: invalid value: integer `-1`, expected u64 at element 0"},
      {"native_call", {{"input", {{"a", 1}}}}, missing("native_call", "tool")},
      {"native_call", {{"tool", "calendar_list"}}, missing("native_call", "input")},
      {"speech_start", {{"session", "s"}, {"voice", ""}, {"events", 4}},
       "invalid args `events` for command `speech_start`: invalid type: integer `4`, expected a channel reference "
       "{\"__channel__\": id}"},
      {"speech_control", {{"session", "s"}, {"action", "stop"}}, missing("speech_control", "text")},
      // A NUL cuts a name short on its way to the system, so every argument that names a file, folder,
      // program or stored item refuses one before its command runs.
      {"secret_get", {{"name", nul}}, refused_nul("secret_get", "name")},
      {"secret_set", {{"name", nul}, {"value", "v"}}, refused_nul("secret_set", "name")},
      {"stop_sidecar", {{"name", nul}}, refused_nul("stop_sidecar", "name")},
      {"start_sidecar", {{"name", nul}, {"binary", "/bin/true"}, {"args", json::array()}},
       refused_nul("start_sidecar", "name")},
      {"start_sidecar", {{"name", "llama"}, {"binary", "/bin/true" + nul}, {"args", json::array()}},
       refused_nul("start_sidecar", "binary")},
      {"start_sidecar", {{"name", "llama"}, {"binary", "/bin/true"}, {"args", {"-m", nul}}},
       refused_nul("start_sidecar", "args") + " at element 1"},
      {"model_download_file", download_with("dir", "/m/" + nul), refused_nul("model_download_file", "dir")},
      {"model_download_file", download_with("filename", nul), refused_nul("model_download_file", "filename")},
  };
  Harness h;
  Dispatcher dispatcher(h.app, h.sidecars, h.outbox, h.pool);
  // Call numbers start at 1, so the reply to call n belongs to cases[n - 1] and replies may arrive
  // in any order.
  for (std::size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(dispatcher.dispatch(i + 1, cases[i].cmd, cases[i].args));
  auto replies = h.await_replies(cases.size());
  ASSERT_EQ(replies.size(), cases.size());
  for (auto& reply : replies) {
    const Case& c = cases[reply.call - 1];
    EXPECT_FALSE(reply.ok) << c.cmd;
    EXPECT_EQ(reply.value, json(c.error)) << c.cmd << " " << c.args.dump();
  }
}

namespace {

// A small table of our own, so the tests see exactly what ran and when.
struct Probe {
  // Guards the counters and the list below, which jobs on different worker threads change.
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  // The highest value running has reached. It is not lowered again, and the pair job depends on
  // that.
  int max_running = 0;
  std::vector<json> ran;
};

// The jobs hold a reference to the probe, so it has to outlive the table and every job still
// running.
std::vector<CommandSpec> probe_table(Probe& probe) {
  // Arguments arrive already checked and converted, in the order of the spec, so a[0] is the first
  // one declared in the table row below.
  auto echo = [&probe](std::vector<ArgValue>& a, Injection&) -> Result<json> {
    std::lock_guard lock(probe.mutex);
    probe.ran.push_back(std::get<std::string>(a[0]));
    return json(std::get<std::string>(a[0]));
  };
  // Holds until a second call is running beside it (or gives up after 5 s).
  auto pair = [&probe](std::vector<ArgValue>& a, Injection& i) -> Result<json> {
    // Sent before waiting for the partner, so the event shows that the job began even if it later
    // gives up.
    i.app.emit("progress", std::get<std::string>(a[0]));
    std::unique_lock lock(probe.mutex);
    ++probe.running;
    probe.max_running = std::max(probe.max_running, probe.running);
    probe.changed.notify_all();
    // Waits on max_running because running may have dropped again. The first job sets both to 1
    // and waits, which releases the lock; the second sets both to 2, goes straight on and lowers
    // running to 1. The first then wakes and still finds max_running at 2.
    bool met = probe.changed.wait_for(lock, 5s, [&] { return probe.max_running >= 2; });
    --probe.running;
    if (!met) return std::unexpected(std::string("ran alone"));
    return json(std::get<std::string>(a[0]));
  };
  auto throws = [](std::vector<ArgValue>& a, Injection&) -> Result<json> {
    throw std::runtime_error("job failed: " + std::get<std::string>(a[0]));
  };
  // Not a std::exception, so there is no text to take from it and the dispatcher has to word the
  // answer itself.
  auto throws_other = [](std::vector<ArgValue>&, Injection&) -> Result<json> { throw 42; };
  auto fails = [](std::vector<ArgValue>&, Injection&) -> Result<json> {
    return std::unexpected(std::string("only https links can be opened"));
  };
  auto streams = [](std::vector<ArgValue>& a, Injection&) -> Result<json> {
    auto& channel = std::get<std::shared_ptr<Channel>>(a[0]);
    for (int n = 0; n < 3; ++n) channel->send({{"n", n}});
    return json(nullptr);
  };
  // explode and explode_main share one job and differ only in where they run, so both paths have
  // to turn an exception into a reply.
  return {
      {"echo", {{"text", ArgType::Text}}, Injected::None, Runs::Main, "text", echo},
      {"pair", {{"tag", ArgType::Text}}, Injected::App, Runs::Background, "text", pair},
      {"explode", {{"why", ArgType::Text}}, Injected::None, Runs::Background, "text", throws},
      {"explode_main", {{"why", ArgType::Text}}, Injected::None, Runs::Main, "text", throws},
      {"explode_oddly", {}, Injected::None, Runs::Background, "text", throws_other},
      {"refuse", {}, Injected::None, Runs::Main, "null", fails},
      {"stream", {{"events", ArgType::Channel}}, Injected::None, Runs::Main, "null", streams},
  };
}

// Dispatcher over the probe table.
class DispatcherRuns : public ::testing::Test {
 protected:
  Probe probe;
  // Built after the probe its jobs refer to and before the dispatcher that is given the table.
  // Reordering these members would break that.
  std::vector<CommandSpec> table = probe_table(probe);
  Harness h;
  Dispatcher dispatcher{h.app, h.sidecars, h.outbox, h.pool, table};
};

}  // namespace

TEST_F(DispatcherRuns, ExtraKeysAreIgnoredAndFailuresPassThroughAsPlainText) {
  // Keys are case-sensitive: "Text" is one more unknown key and does not replace "text".
  ASSERT_TRUE(dispatcher.dispatch(1, "echo", {{"text", "hi"}, {"extra", 1}, {"Text", "no"}}));
  ASSERT_TRUE(dispatcher.dispatch(2, "refuse", {{"anything", true}}));
  auto one = h.reply_for(1);
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(one.value, json("hi"));
  auto two = h.reply_for(2);
  EXPECT_FALSE(two.ok);
  // The job's own words arrive unchanged, without the command name or a prefix.
  EXPECT_EQ(two.value, json("only https links can be opened"));
}

TEST_F(DispatcherRuns, TwoBackgroundCallsRunAtOnceAndEachEventPrecedesItsReply) {
  ASSERT_TRUE(dispatcher.dispatch(1, "pair", {{"tag", "a"}}));
  // Sent before the first call is awaited. Each job needs the other beside it, so a pool that ran
  // them one after the other would answer "ran alone" after 5 s.
  ASSERT_TRUE(dispatcher.dispatch(2, "pair", {{"tag", "b"}}));
  auto replies = h.await_replies(2);
  ASSERT_EQ(replies.size(), 2u);
  for (auto& reply : replies) EXPECT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(probe.max_running, 2);
  // The event a job emitted comes out of the queue before that job's reply.
  for (const char* tag : {"a", "b"}) {
    // -1 stands for not found. A missing event fails the first check below, and a missing reply
    // fails the second, since no position is less than -1.
    std::ptrdiff_t event_at = -1, reply_at = -1;
    for (std::size_t i = 0; i < h.seen.size(); ++i) {
      if (auto* e = std::get_if<Event>(&h.seen[i]); e && e->payload == json(tag)) event_at = i;
      if (auto* r = std::get_if<Reply>(&h.seen[i]); r && r->value == json(tag)) reply_at = i;
    }
    ASSERT_GE(event_at, 0) << tag;
    EXPECT_LT(event_at, reply_at) << tag;
  }
}

TEST_F(DispatcherRuns, AThrowingJobIsRejectedWithItsTextExactlyOnce) {
  ASSERT_TRUE(dispatcher.dispatch(1, "explode", {{"why", "disk"}}));
  ASSERT_TRUE(dispatcher.dispatch(2, "explode_main", {{"why", "main"}}));
  ASSERT_TRUE(dispatcher.dispatch(3, "explode_oddly", json::object()));
  // This call fails on its missing argument, before the job could throw, and so gets the argument
  // error instead of "job failed".
  ASSERT_TRUE(dispatcher.dispatch(4, "explode", json::object()));
  auto replies = h.await_replies(4);
  ASSERT_EQ(replies.size(), 4u);
  std::map<std::uint64_t, json> by_call;
  for (auto& reply : replies) {
    EXPECT_FALSE(reply.ok);
    // emplace reports false when the call already has an entry, which is how a second answer
    // shows.
    EXPECT_TRUE(by_call.emplace(reply.call, reply.value).second) << "second answer for " << reply.call;
  }
  EXPECT_EQ(by_call[1], json("job failed: disk"));
  EXPECT_EQ(by_call[2], json("job failed: main"));
  EXPECT_EQ(by_call[3], json("explode_oddly failed with an unknown error"));
  EXPECT_EQ(by_call[4], json(missing("explode", "why")));
}

TEST_F(DispatcherRuns, ChannelMessagesKeepTheirOrderAndPrecedeTheReply) {
  // The page names a channel by an object holding its number, and each message sent through it
  // carries that number, here 77.
  ASSERT_TRUE(dispatcher.dispatch(9, "stream", json::parse(R"({"events": {"__channel__": 77}})")));
  auto reply = h.reply_for(9);
  EXPECT_TRUE(reply.ok) << reply.value.dump();
  std::vector<json> messages;
  for (auto& item : h.seen) {
    if (auto* m = std::get_if<ChannelMessage>(&item)) {
      EXPECT_EQ(m->channel, 77u);
      messages.push_back(m->message["n"]);
    }
  }
  EXPECT_EQ(messages, (std::vector<json>{0, 1, 2}));
  // The reply is the last item in the queue, so all three messages have gone out before the page
  // learns that the call is done.
  EXPECT_TRUE(std::holds_alternative<Reply>(h.seen.back()));
}

// When no worker thread can be started, the background call is answered with that failure, once, and
// its job never runs; the pool starts threads again as soon as it can.
TEST(DispatcherPool, ABackgroundCallWithoutAThreadIsAnsweredOnceWithTheFailure) {
  Probe probe;
  std::vector<CommandSpec> table = probe_table(probe);
  Harness h;
  std::atomic<bool> refuse{true};
  // The pool is given its own way to start a thread, which throws the error a system out of
  // threads would give for as long as refuse is set.
  WorkerPool pool([&refuse](std::function<void()> body) {
    if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(body)).detach();
  });
  // Uses the local pool, not the harness's, which could start threads normally.
  Dispatcher dispatcher(h.app, h.sidecars, h.outbox, pool, table);

  ASSERT_TRUE(dispatcher.dispatch(1, "pair", {{"tag", "a"}}));
  auto refused = h.reply_for(1);
  EXPECT_FALSE(refused.ok);
  // The expected text is taken from the same error code, because its wording depends on the
  // platform.
  EXPECT_EQ(refused.value, json(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what()));

  refuse = false;
  // The two calls succeed only if they run side by side, so the pool must have started two threads
  // after the earlier failure.
  ASSERT_TRUE(dispatcher.dispatch(2, "pair", {{"tag", "b"}}));
  ASSERT_TRUE(dispatcher.dispatch(3, "pair", {{"tag", "c"}}));
  // Three, because the refusal of call 1 is still among the replies.
  auto replies = h.await_replies(3);
  std::map<std::uint64_t, int> answers;
  for (auto& reply : replies) ++answers[reply.call];
  EXPECT_EQ(answers, (std::map<std::uint64_t, int>{{1, 1}, {2, 1}, {3, 1}}));
  for (auto& reply : replies) {
    if (reply.call != 1) {
      EXPECT_TRUE(reply.ok) << reply.value.dump();
    }
  }
  // The refused job never ran: only b and c met each other.
  std::vector<json> progress;
  for (auto& item : h.seen)
    if (auto* event = std::get_if<Event>(&item)) progress.push_back(event->payload);
  // The pair job emits its tag first of all, so "a" would be here had the refused job run. The
  // order is left open because the two threads race.
  EXPECT_THAT(progress, ::testing::UnorderedElementsAre(json("b"), json("c")));
}
