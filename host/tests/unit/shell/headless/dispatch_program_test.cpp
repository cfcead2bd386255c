// morvo-dispatch as a real child process, fed hostile lines: calls nested past the bound, names holding a
// NUL and folders outside the models directory. Every line is answered and the program keeps serving.
#include "fixtures/models_root.hpp"
#include "process/process_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using morvo::json;

const std::string kProgram = std::string(MORVO_TEST_BINARY_DIR) + "/../morvo-dispatch";

// Opens all the arrays before closing them, so the depth equals the argument: nested(3) is [[[]]].
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Runs the program over the lines and returns its answers by request id (null for unreadable lines).
std::multimap<std::string, json> answers(const std::vector<std::string>& lines) {
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  // The whole input is handed over at once and then ends, which lets the program finish by itself.
  // The time limit turns a hang into a failed test.
  auto run = morvo::process::run({.argv = {kProgram}, .input = input, .time_limit = std::chrono::seconds(60)});
  // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function. The
  // early return below handles the failure instead.
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
  // A multimap keeps two answers with the same id apart, so the counts in the tests also catch a
  // call answered twice.
  std::multimap<std::string, json> by_id;
  if (!run) return by_id;
  EXPECT_TRUE(run->succeeded()) << run->error_output;
  std::istringstream out(run->output);
  for (std::string line; std::getline(out, line);) {
    auto answer = json::parse(line);
    // The key is the id as JSON text: 1 becomes "1" and null becomes "null", while a string id
    // would keep its quotes.
    if (answer.contains("id")) by_id.emplace(answer["id"].dump(), answer);
  }
  return by_id;
}

TEST(DispatchProgram, CallsNestedPastTheBoundAreRefusedAndTheProgramKeepsServing) {
  // {"id", "cmd", "args": {"deep": ...}} adds two levels to what deep holds.
  auto by_id = answers({
      R"({"id":1,"cmd":"system_memory_gb","args":{"deep":)" + nested(254) + "}}",
      R"({"id":2,"cmd":"system_memory_gb","args":{"deep":)" + nested(255) + "}}",
      R"({"id":)" + nested(45'000) + R"(,"cmd":"system_memory_gb"})",
      R"({"id":4,"cmd":"system_memory_gb","args":{}})",
  });
  const std::string refusal = "call refused: its JSON is nested deeper than 256 levels";
  // 254 levels plus the two around them make 256, which is still accepted. Call 2 reaches 257 and
  // is refused.
  ASSERT_EQ(by_id.count("1"), 1u);
  EXPECT_TRUE(by_id.find("1")->second["ok"].get<bool>());
  // Call 2 and the line whose id is itself nested 45,000 deep both come back under null, so a
  // refusal for depth does not name its call even where the id is a plain number.
  ASSERT_EQ(by_id.count("null"), 2u);
  for (auto [at, end] = by_id.equal_range("null"); at != end; ++at) {
    EXPECT_EQ(at->second, (json{{"id", nullptr}, {"ok", false}, {"error", refusal}}));
  }
  EXPECT_EQ(by_id.count("2"), 0u);
  // The last line shows that the refusals before it did not end the program.
  ASSERT_EQ(by_id.count("4"), 1u);
  EXPECT_TRUE(by_id.find("4")->second["ok"].get<bool>());
}

TEST(DispatchProgram, NulsAndFoldersOutsideTheModelsDirectoryAreRefused) {
  morvo::testing::ModelsRoot root;
  const fs::path models = root.models();
  const fs::path elsewhere = root.base() / "elsewhere";
  fs::create_directories(models / "m");
  fs::create_directories(elsewhere);
  std::ofstream(models / "m/f.gguf") << "0123456789";
  // The same name and size as the file inside the models folder, so a check that strayed outside
  // would find a match and answer true.
  std::ofstream(elsewhere / "f.gguf") << "0123456789";
  ::setenv("MORVO_MODEL_HUB_URL", "https://127.0.0.1:9", 1);
  ::setenv("XDG_DATA_HOME", (root.base() / "data").c_str(), 1);
  // Every argument is filled in, so each call below differs from this one only in the value under
  // test.
  json download = {{"id", "m"},          {"url", "https://127.0.0.1:9/x/f.gguf"}, {"dir", (models / "m").string()},
                   {"filename", "f.gguf"}, {"bytes", 10},                            {"sha256", std::string(64, '0')}};
  // The explicit length of 7 keeps the NUL. Built from the pointer alone, the string would stop
  // after 6 characters.
  const std::string nul = std::string("f.gguf\0", 7);
  auto call = [](int id, const char* cmd, json args) {
    return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
  };
  // Works on a copy, so a bad value set for one call does not leak into the next.
  auto with = [&](const char* key, const std::string& value) {
    json args = download;
    args[key] = value;
    return args;
  };
  // One entry whose 10 bytes match what was written to both files above.
  auto files = json::array({{{"filename", "f.gguf"}, {"bytes", 10}}});
  auto by_id = answers({
      call(1, "model_download_file", with("filename", nul)),
      call(2, "model_download_file", with("dir", (models / "m").string() + std::string("\0", 1))),
      call(3, "secret_get", {{"name", nul}}),
      call(4, "start_sidecar", {{"name", "sd"}, {"binary", "/bin/true"}, {"args", {nul}}}),
      call(5, "model_download_file", with("dir", elsewhere.string())),
      call(6, "model_download_file", with("dir", (models / "../elsewhere").string())),
      call(7, "model_files_present", {{"dir", elsewhere.string()}, {"files", files}}),
      call(8, "model_files_present", {{"dir", (models / "m/../../elsewhere").string()}, {"files", files}}),
      call(9, "model_files_present", {{"dir", (models / "m").string()}, {"files", files}}),
  });
  ::unsetenv("MORVO_MODEL_HUB_URL");
  // The fallback texts make a failed comparison say whether the call went unanswered or wrongly
  // succeeded.
  auto error = [&](int id) {
    auto found = by_id.find(std::to_string(id));
    return found == by_id.end() ? json("no answer") : found->second.value("error", json("succeeded"));
  };
  auto value = [&](int id) {
    auto found = by_id.find(std::to_string(id));
    return found == by_id.end() ? json("no answer") : found->second.value("value", json("failed"));
  };
  const std::string nul_text = "invalid value: a name or path must not contain a NUL character";
  EXPECT_EQ(error(1), "invalid args `filename` for command `model_download_file`: " + nul_text);
  EXPECT_EQ(error(2), "invalid args `dir` for command `model_download_file`: " + nul_text);
  EXPECT_EQ(error(3), "invalid args `name` for command `secret_get`: " + nul_text);
  // For a list argument the message also gives the position of the bad element, counted from 0.
  EXPECT_EQ(error(4), "invalid args `args` for command `start_sidecar`: " + nul_text + " at element 0");
  const std::string outside = "model files are saved only inside the models folder " + models.string() + ", not in ";
  EXPECT_EQ(error(5), outside + elsewhere.string());
  // The refusal repeats the folder as the caller wrote it, with its "..", although the decision
  // depends on where that path leads.
  EXPECT_EQ(error(6), outside + (models / "../elsewhere").string());
  // A presence check does not fail for a folder outside; it answers false for the file, even
  // though a matching one lies there.
  EXPECT_EQ(value(7), json::array({false}));
  EXPECT_EQ(value(8), json::array({false}));
  // The control case: the same list is found inside the models folder, so the two false answers
  // come from the folder and not from the list.
  EXPECT_EQ(value(9), json::array({true}));
  // Neither folder holds a partial file, so no refused download got as far as writing.
  EXPECT_FALSE(fs::exists(elsewhere / "f.gguf.part"));
  EXPECT_FALSE(fs::exists(models / "m/f.gguf.part"));
}

}  // namespace
