/*
 * Asks which model files are present, reads such requests from JSON arguments, and removes named
 * files. The file tests lay out real files, folders and links under a models root and then call
 * the command with an app, a folder and a list. Presence comes back as one boolean per request, in
 * the order asked, while argument reading and removal give either a value or an error text. The
 * tables mix lexical tricks in names with links and .. in folders, since a path can leave the
 * models directory in either way.
 */
#include "fixtures/models_root.hpp"
#include "dispatch/command_args.hpp"
#include "dispatch/commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(ModelFilesPresent, NameTypeAndExactSizeDecideEachAnswer) {
  morvo::testing::ModelsRoot root;
  morvo::testing::WindowlessApp app;
  const fs::path dir = root.models();
  // A directory with a model file's name, so a check by name alone would take it for a file.
  fs::create_directories(dir / "gemma/sub.gguf");
  fs::create_directories(dir / "store");
  std::ofstream(dir / "gemma/main.gguf") << std::string(1234, 'w');
  std::ofstream(dir / "gemma/empty.gguf");
  std::ofstream(dir / "store/real.gguf") << std::string(77, 'r');
  std::ofstream(dir / "outside.gguf") << std::string(5, 'o');
  fs::create_symlink(dir / "store/real.gguf", dir / "gemma/linked.gguf");
  fs::create_symlink(dir / "store/absent.gguf", dir / "gemma/dangling.gguf");
  fs::create_directory_symlink(dir / "store", dir / "gemma/folder-link");

  // One request and the answer it must get; the text is printed when the two differ.
  struct Case {
    const char* what;
    morvo::FileCheck check;
    bool present;
  };
  // The NUL case passes a length of 11 so that the string keeps the NUL and the x after it. Cut at
  // the NUL it would read main.gguf, whose size of 1234 is right, and the answer would wrongly be
  // true.
  const std::vector<Case> cases = {
      {"right size", {"main.gguf", 1234}, true},
      {"one byte short", {"main.gguf", 1233}, false},
      {"one byte over", {"main.gguf", 1235}, false},
      {"empty file of size zero", {"empty.gguf", 0}, true},
      {"missing", {"absent.gguf", 0}, false},
      {"a directory of that name", {"sub.gguf", 4096}, false},
      {"a link to a right-sized file", {"linked.gguf", 77}, true},
      {"a link to a wrong-sized file", {"linked.gguf", 78}, false},
      {"a dangling link", {"dangling.gguf", 0}, false},
      {"a link to a directory", {"folder-link", 4096}, false},
      {"two dots", {"..", 4096}, false},
      {"leaving the folder", {"../outside.gguf", 5}, false},
      {"two dots inside a name", {"main..gguf", 1234}, false},
      {"a slash", {"store/real.gguf", 77}, false},
      {"empty name", {"", 0}, false},
      {"a NUL inside the name", {std::string("main.gguf\0x", 11), 1234}, false},
  };
  // All requests go in one call, so the answers must also keep the order of the cases; a bad name
  // among them turns only its own answer false.
  std::vector<morvo::FileCheck> checks;
  for (const auto& c : cases) checks.push_back(c.check);
  const auto answers = morvo::model_files_present(app, (dir / "gemma").string(), checks);
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].present) << cases[i].what;

  // A folder that does not exist answers false for everything and is not created.
  const auto none = morvo::model_files_present(app, (dir / "never").string(), {{"main.gguf", 1234}});
  EXPECT_EQ(none, std::vector<bool>{false});
  EXPECT_FALSE(fs::exists(dir / "never"));
  // No requests give an empty list, not an error.
  EXPECT_TRUE(morvo::model_files_present(app, (dir / "gemma").string(), {}).empty());
}

// Right-sized files in a folder that is not inside the models directory are never reported, however the
// folder is named; a models directory that is itself a link to another disk still answers for its own.
TEST(ModelFilesPresent, FoldersOutsideTheModelsDirectoryAnswerFalse) {
  morvo::testing::ModelsRoot root;
  morvo::testing::WindowlessApp app;
  const fs::path base = root.base();
  fs::create_directories(root.models() / "gemma");
  fs::create_directories(base / "elsewhere");
  std::ofstream(root.models() / "gemma/main.gguf") << std::string(10, 'm');
  std::ofstream(base / "elsewhere/main.gguf") << std::string(10, 'e');
  fs::create_directory_symlink(base / "elsewhere", root.models() / "link-out");
  // The same request twice: a repeated name gets an answer of its own each time, so each call
  // below must return two equal booleans.
  const std::vector<morvo::FileCheck> main_file = {{"main.gguf", 10}, {"main.gguf", 10}};

  struct Case {
    std::string what, dir;
    bool present;
  };
  // The files in both folders are 10 bytes long, so the size fits everywhere and only the folder
  // decides. In the last case the part before the NUL is the good gemma folder, which would answer
  // true if the rest were dropped.
  const std::vector<Case> cases = {
      {"a model folder", (root.models() / "gemma").string(), true},
      {"an absolute folder elsewhere", (base / "elsewhere").string(), false},
      {"out through ..", (root.models() / "../elsewhere").string(), false},
      {"out through .. from a model folder", (root.models() / "gemma/../../elsewhere").string(), false},
      {"a link inside that leads out", (root.models() / "link-out").string(), false},
      {"a NUL that would cut the folder short", (root.models() / "gemma").string() + std::string("\0/x", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(morvo::model_files_present(app, c.dir, main_file), std::vector<bool>(2, c.present)) << c.what;
  }

  // The same tree reached through a root whose models folder is a link.
  fs::create_directories(base / "linked-root");
  // The link points at the first models folder, so gemma and link-out are reached again without
  // making new files.
  fs::create_directory_symlink(root.models(), base / "linked-root/models");
  root.use(base / "linked-root");
  // Here the models directory and the asked folder both pass through the link. Comparing a
  // resolved folder with an unresolved models directory would make this true answer false.
  EXPECT_EQ(morvo::model_files_present(app, (base / "linked-root/models/gemma").string(), main_file),
            std::vector<bool>(2, true));
  EXPECT_EQ(morvo::model_files_present(app, (base / "linked-root/models/link-out").string(), main_file),
            std::vector<bool>(2, false));
}

}  // namespace

namespace {

// The page's file checks reach the command only when they can be read; every other problem is a false.
TEST(ModelFilesPresent, OnlyUnreadableFileChecksFailTheCall) {
  // The order of the specs is the order of the extracted values, which is why the file checks are
  // read from index 1 below.
  const std::vector<morvo::ArgSpec> specs = {{"dir", morvo::ArgType::Text}, {"files", morvo::ArgType::FileChecks}};
  const auto read = [&](const morvo::json& files) {
    return morvo::extract_args("model_files_present", specs, morvo::json{{"dir", "/nowhere"}, {"files", files}}, nullptr);
  };
  // The extra sha256 field is passed over, so a page may hand in its fuller file records
  // unchanged.
  const auto object_form = read(morvo::json::parse(R"([{"filename": "a.gguf", "bytes": 12, "sha256": "ignored"}])"));
  ASSERT_TRUE(object_form.has_value()) << object_form.error();
  const auto& checks = std::get<std::vector<morvo::FileCheck>>((*object_form)[1]);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].filename, "a.gguf");
  EXPECT_EQ(checks[0].bytes, 12u);

  // One list may mix both forms: a pair is name then size, and a size of 0 is a valid value rather
  // than a missing one.
  const auto array_form = read(morvo::json::parse(R"([["b.gguf", 34], {"filename": "c.gguf", "bytes": 0}])"));
  ASSERT_TRUE(array_form.has_value()) << array_form.error();
  const auto& mixed = std::get<std::vector<morvo::FileCheck>>((*array_form)[1]);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].filename, "b.gguf");
  EXPECT_EQ(mixed[0].bytes, 34u);
  EXPECT_EQ(mixed[1].filename, "c.gguf");

  // Pairs that are too short, too long or in the wrong order, a negative size, absent or mistyped
  // fields, an object in place of the list, and a bare name. Each must refuse the whole call.
  for (const char* malformed : {R"([["a.gguf"]])", R"([["a.gguf", 3, 4]])", R"([[3, "a.gguf"]])",R"([{"filename": "a.gguf", "bytes": -1}])", R"([{"filename": "a.gguf"}])",
                                R"([{"bytes": 3}])", R"([{"filename": 7, "bytes": 3}])", R"({"filename": "a"})",
                                R"(["a.gguf"])"}) {
    const auto refused = read(morvo::json::parse(malformed));
    ASSERT_FALSE(refused.has_value()) << malformed;
    // Only the start of the message is fixed here: it names the argument and the command, and the
    // detail after the colon may vary.
    EXPECT_TRUE(refused.error().starts_with("invalid args `files` for command `model_files_present`: ")) << refused.error();
  }
}

}  // namespace

namespace {

// "Download again" takes a damaged model's files away: the files and their leftover downloads inside the
// model's folder go, and nothing outside the models directory, nothing a bad name points at and nothing a
// link leads to is ever touched.
TEST(ModelFilesRemove, RemovesOnlyNamedFilesInsideTheModelsDirectory) {
  morvo::testing::ModelsRoot root;
  morvo::testing::WindowlessApp app;
  const fs::path base = root.base();
  const fs::path model = root.models() / "gemma";
  fs::create_directories(model);
  fs::create_directories(base / "elsewhere");
  std::ofstream(model / "main.gguf") << std::string(10, 'm');
  // Only the leftover exists; proj.gguf itself was never written, so its .part must go even though
  // the file is missing.
  std::ofstream(model / "proj.gguf.part") << std::string(3, 'p');
  std::ofstream(model / "keep.gguf") << "k";
  std::ofstream(base / "elsewhere/main.gguf") << "e";
  std::ofstream(base / "outside.gguf") << "o";
  std::ofstream(base / "elsewhere/target.gguf") << "t";
  fs::create_symlink(base / "elsewhere/target.gguf", model / "linked.gguf");
  fs::create_directory_symlink(base / "elsewhere", root.models() / "link-out");

  // A missing file counts as removed; a leftover .part goes with its file; a link goes, its target stays.
  const auto removed = morvo::model_files_remove(app, model.string(), {"main.gguf", "proj.gguf", "linked.gguf", "absent.gguf"});
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(fs::exists(model / "main.gguf"));
  EXPECT_FALSE(fs::exists(model / "proj.gguf.part"));
  // is_symlink looks at the link itself. fs::exists would follow it to target.gguf and report true
  // for a link still in place.
  EXPECT_FALSE(fs::is_symlink(model / "linked.gguf"));
  EXPECT_TRUE(fs::exists(base / "elsewhere/target.gguf"));
  EXPECT_TRUE(fs::exists(model / "keep.gguf"));

  struct Case {
    std::string what, dir;
    std::vector<std::string> files;
  };
  // From the fifth case on, keep.gguf stands before the bad name. It survives only if every name
  // is checked before the first file is removed.
  const std::vector<Case> refused = {
      {"an absolute folder elsewhere", (base / "elsewhere").string(), {"main.gguf"}},
      {"out through ..", (model / "../../elsewhere").string(), {"main.gguf"}},
      {"a link inside that leads out", (root.models() / "link-out").string(), {"main.gguf"}},
      {"a NUL that would cut the folder short", model.string() + std::string("\0/x", 3), {"keep.gguf"}},
      {"a name leaving the folder, after a good one", model.string(), {"keep.gguf", "../../outside.gguf"}},
      {"two dots", model.string(), {"keep.gguf", ".."}},
      {"a slash", model.string(), {"keep.gguf", "sub/keep.gguf"}},
      {"an empty name", model.string(), {"keep.gguf", ""}},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(morvo::model_files_remove(app, c.dir, c.files).has_value()) << c.what;
  }
  // Checked after all the refused calls, so a removal by any one of them shows up here.
  EXPECT_TRUE(fs::exists(base / "elsewhere/main.gguf"));
  EXPECT_TRUE(fs::exists(base / "outside.gguf"));
  EXPECT_TRUE(fs::exists(model / "keep.gguf")) << "a call with one bad name removes nothing";

  // A folder that stands where a file is expected is not taken away.
  fs::create_directories(model / "folder.gguf");
  const auto folder = morvo::model_files_remove(app, model.string(), {"folder.gguf"});
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().starts_with("cannot remove folder.gguf: ")) << folder.error();
  EXPECT_TRUE(fs::is_directory(model / "folder.gguf"));
}

}  // namespace
