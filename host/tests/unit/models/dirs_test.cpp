#include "dispatch/commands.hpp"
#include "models/model_dirs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Temporary trees: a VURI_ROOT tree, a build-time source root, a working directory three levels below a
// base, and a packaged resource directory with a data directory.
class DirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("dirs-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    for (auto sub : {"env", "source", "work/a/b/c", "app/resources", "app/data", "elsewhere"}) {
      fs::create_directories(base_ / sub);
    }
  }
  void TearDown() override { fs::remove_all(base_); }

  void add_server(const fs::path& root) {
    fs::create_directories(root / "runtime/llama");
    std::ofstream(root / "runtime/llama/llama-server") << "#!/bin/sh\n";
  }

  morvo::DirInputs inputs(std::optional<std::string> vuri_root) {
    morvo::DirInputs in;
    in.vuri_root = std::move(vuri_root);
    in.source_root = base_ / "source";
    in.working_dir = base_ / "work/a/b/c";
    in.resource_dir = base_ / "app/resources";
    in.app_data_dir = base_ / "app/data";
    return in;
  }

  std::pair<fs::path, fs::path> dev(const fs::path& root) { return {root / "runtime", root / "models"}; }

  fs::path base_;
};

TEST_F(DirsTest, DevelopmentRootIsTheFirstCandidateWithTheChatServer) {
  const auto env = (base_ / "env").string();
  // VURI_ROOT wins even over a packaged runtime.
  add_server(base_ / "app/resources");
  add_server(base_ / "env");
  add_server(base_ / "source");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs(env)), dev(base_ / "env"));

  // VURI_ROOT without the server: the build-time source root that has it.
  fs::remove_all(base_ / "env/runtime");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs(env)), dev(base_ / "source"));

  // Neither: three levels above the working directory when it has the server...
  fs::remove_all(base_ / "source/runtime");
  add_server(base_ / "work");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs(env)), dev(base_ / "work"));

  // ...and VURI_ROOT itself when nobody has it.
  fs::remove_all(base_ / "work/runtime");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs(env)), dev(base_ / "env"));

  // No directory is made in this layout.
  EXPECT_FALSE(fs::exists(base_ / "env/models"));
  EXPECT_FALSE(fs::exists(base_ / "app/data/models"));
}

TEST_F(DirsTest, EmptyVuriRootSelectsTheDevelopmentLayoutWithoutNamingARoot) {
  add_server(base_ / "app/resources");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs("")), dev(base_ / "source"));
  add_server(base_ / "work");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs("")), dev(base_ / "work"));
}

TEST_F(DirsTest, PackagedLayoutWhenThePackagedChatServerIsAFile) {
  add_server(base_ / "source");
  // Missing: development layout.
  EXPECT_EQ(morvo::resolve_model_dirs(inputs(std::nullopt)), dev(base_ / "source"));

  // A directory under the program's name is no program.
  fs::create_directories(base_ / "app/resources/runtime/llama/llama-server");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs(std::nullopt)), dev(base_ / "source"));
  fs::remove_all(base_ / "app/resources/runtime");

  // A runtime folder that is a symbolic link to the real one counts.
  add_server(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere/runtime", base_ / "app/resources/runtime");
  const auto packaged = morvo::resolve_model_dirs(inputs(std::nullopt));
  EXPECT_EQ(packaged.first, base_ / "app/resources/runtime");
  EXPECT_EQ(packaged.second, base_ / "app/data/models");
  EXPECT_TRUE(fs::is_directory(base_ / "app/data/models"));

  // Without a known data directory the packaged layout is not used.
  auto unknown = inputs(std::nullopt);
  unknown.app_data_dir.clear();
  EXPECT_EQ(morvo::resolve_model_dirs(unknown), dev(base_ / "source"));
}

TEST_F(DirsTest, ADanglingLinkIsNoServerButALinkedRuntimeIs) {
  fs::create_directories(base_ / "env/runtime/llama");
  fs::create_symlink(base_ / "nowhere", base_ / "env/runtime/llama/llama-server");
  add_server(base_ / "source");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs((base_ / "env").string())), dev(base_ / "source"));

  fs::remove_all(base_ / "env/runtime");
  add_server(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere/runtime", base_ / "env/runtime");
  EXPECT_EQ(morvo::resolve_model_dirs(inputs((base_ / "env").string())), dev(base_ / "env"));
}

TEST_F(DirsTest, AShallowWorkingDirectoryGivesNoCandidate) {
  // "/tmp" and "/tmp/x" have no third ancestor: with no other candidate the root is the empty path.
  auto in = inputs(std::nullopt);
  in.working_dir = "/tmp";
  in.source_root.clear();
  EXPECT_EQ(morvo::resolve_model_dirs(in), std::make_pair(fs::path("runtime"), fs::path("models")));
  in.working_dir = "/tmp/x";
  EXPECT_EQ(morvo::resolve_model_dirs(in), std::make_pair(fs::path("runtime"), fs::path("models")));
  in.working_dir = "/tmp/x/y";
  EXPECT_EQ(morvo::resolve_model_dirs(in), std::make_pair(fs::path("/runtime"), fs::path("/models")));
  in.working_dir = "/tmp/x/y/z";
  EXPECT_EQ(morvo::resolve_model_dirs(in), std::make_pair(fs::path("/tmp/runtime"), fs::path("/tmp/models")));
}

TEST(PathText, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(morvo::path_text("/models/plain"), "/models/plain");
  EXPECT_EQ(morvo::path_text("/models/caf\xC3\xA9/\xF0\x9F\x98\x80"), "/models/caf\xC3\xA9/\xF0\x9F\x98\x80");
  EXPECT_EQ(morvo::path_text("/a\xFF" "b"), "/a\xEF\xBF\xBD" "b");
  // A cut sequence is one replacement; a surrogate's bytes are three.
  EXPECT_EQ(morvo::path_text("/a\xE2\x82"), "/a\xEF\xBF\xBD");
  EXPECT_EQ(morvo::path_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(morvo::path_text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

class FakeApp : public morvo::HostApp {
 public:
  explicit FakeApp(fs::path resources) : resources_(std::move(resources)) {}
  void emit(const std::string&, const morvo::json&) override {}
  void post_to_main(std::function<void()> fn) override { fn(); }
  fs::path app_data_dir() const override { return resources_ / "data"; }
  fs::path resource_dir() const override { return resources_; }

 private:
  fs::path resources_;
};

TEST_F(DirsTest, TheCommandReadsVuriRootAndAnswersTexts) {
  add_server(base_ / "env");
  FakeApp app(base_ / "app/resources");
  ::setenv("VURI_ROOT", (base_ / "env").c_str(), 1);
  const auto answer = morvo::default_dirs(app);
  ::unsetenv("VURI_ROOT");
  EXPECT_EQ(answer.first, (base_ / "env/runtime").string());
  EXPECT_EQ(answer.second, (base_ / "env/models").string());
}

// Folders a download may write into: the models directory and what lies inside it, once every link is
// followed and every ".." applied; the same holds when the models directory is a link to another disk.
TEST_F(DirsTest, OnlyFoldersInsideTheResolvedModelsDirectoryAreInside) {
  const fs::path models = base_ / "env/models";
  fs::create_directories(models / "store");
  fs::create_directories(base_ / "disk/models");
  fs::create_directory_symlink(base_ / "elsewhere", models / "link-out");
  fs::create_directory_symlink(models / "store", models / "link-in");
  fs::create_directory_symlink(base_ / "disk/models", base_ / "linked-models");
  struct Case {
    std::string what;
    fs::path models;
    std::string dir;
    bool inside;
  };
  const std::string m = models.string();
  const std::string linked = (base_ / "linked-models").string();
  const std::vector<Case> cases = {
      {"the models directory", models, m, true},
      {"the models directory with a final slash", models, m + "/", true},
      {"a model folder not made yet", models, m + "/gemma", true},
      {"a model folder with a final slash", models, m + "/gemma/", true},
      {"a detour that stays inside", models, m + "/gemma/../other", true},
      {"a link to a folder inside", models, m + "/link-in", true},
      {"up and out", models, m + "/../elsewhere", false},
      {"up and out from a folder not made yet", models, m + "/gemma/../../elsewhere", false},
      {"far up", models, m + "/a/../../../../../../etc", false},
      {"an absolute folder elsewhere", models, (base_ / "elsewhere").string(), false},
      {"the system's folder", models, "/etc", false},
      {"a link inside that leads out", models, m + "/link-out", false},
      {"below a link that leads out", models, m + "/link-out/sub", false},
      {"a sibling whose name starts the same", models, m + "-extra/gemma", false},
      {"the parent", models, (base_ / "env").string(), false},
      {"empty", models, "", false},
      {"a NUL cutting the folder short", models, m + std::string("/gemma\0/../../x", 15), false},
      {"below a models directory that is a link", base_ / "linked-models", linked + "/gemma", true},
      {"the real place of a linked models directory", base_ / "linked-models",
       (base_ / "disk/models/gemma").string(), true},
      {"out of a linked models directory", base_ / "linked-models", linked + "/../elsewhere", false},
  };
  for (const auto& c : cases) EXPECT_EQ(morvo::is_inside_models_dir(c.dir, c.models), c.inside) << c.what;
}

}  // namespace
