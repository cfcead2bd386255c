// Model file downloads refused before anything is fetched or written: bad names, addresses outside the hub,
// malformed digests and folders outside the models folder.
#include "fixtures/download_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace morvo::download_tests {
namespace {

TEST_F(DownloadTest, RefusesBadNamesAndAddressesOutsideTheHubWithoutARequest) {
  const std::string digest = sha256_hex(content_);
  struct Case {
    std::string url, filename, error;
  };
  const std::string hub_host_only = "model files download from 127.0.0.1 only";
  const std::vector<Case> cases = {
      {url(), "", "bad file name "},
      {url(), "sub/model.gguf", "bad file name sub/model.gguf"},
      {url(), "..", "bad file name .."},
      {url(), "model..gguf", "bad file name model..gguf"},
      {"http://127.0.0.1:" + std::to_string(server_->port()) + kPath, kName, hub_host_only},
      {server_->base() + "0" + kPath, kName, hub_host_only},
      {server_->base() + "@elsewhere.example" + kPath, kName, hub_host_only},
      {"https://localhost:" + std::to_string(server_->port()) + kPath, kName, hub_host_only},
      {server_->base(), kName, hub_host_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.filename);
    auto result = model_download_file(app_, "m", c.url, dir_.string(), c.filename, kSize, digest);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(fs::exists(dir_));
  }
  EXPECT_THAT(requests(), ::testing::IsEmpty());
  EXPECT_THAT(app_.events(), ::testing::IsEmpty());
}

TEST_F(DownloadTest, DefaultHubIsTheOnlyAllowedHostWhenNoneIsConfigured) {
  std::string configured = std::getenv("MORVO_MODEL_HUB_URL");
  ::unsetenv("MORVO_MODEL_HUB_URL");
  auto result = model_download_file(app_, "m", url(), dir_.string(), kName, kSize, sha256_hex(content_));
  ::setenv("MORVO_MODEL_HUB_URL", configured.c_str(), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "model files download from huggingface.co only");
  EXPECT_THAT(requests(), ::testing::IsEmpty());
}

TEST_F(DownloadTest, MalformedCatalogueDigestIsRefusedBeforeAnyRequest) {
  for (const std::string& digest : std::vector<std::string>{"not-a-digest", std::string(64, 'g')}) {
    SCOPED_TRACE(digest);
    auto result = model_download_file(app_, "m", url(), dir_.string(), kName, kSize, digest);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::string("no published checksum for ") + kName + "; nothing was downloaded");
  }
  EXPECT_THAT(requests(), ::testing::IsEmpty());
  // A file already in place needs no digest, not even the hub's.
  fs::create_directories(dir_);
  write_file(target(), content_);
  EXPECT_TRUE(model_download_file(app_, "m", url(), dir_.string(), kName, kSize, "").has_value());
}

// The page only ever downloads into its models folder; any other folder is refused before anything is
// fetched or created, and the file already there stays as it was.
TEST_F(DownloadTest, FoldersOutsideTheModelsFolderAreRefusedWithNothingWritten) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root_ / "models");
  write_file(elsewhere / kName, "the victim");
  fs::create_directory_symlink(elsewhere, root_ / "models" / "link-out");
  const std::string models = (root_ / "models").string();
  for (const std::string& dir : {elsewhere.string(), models + "/../elsewhere", models + "/some-model/../../elsewhere",
                                 models + "/link-out", models + "/link-out/deeper", (root_ / "fresh").string()}) {
    SCOPED_TRACE(dir);
    auto result = model_download_file(app_, "m", url(), dir, kName, kSize, sha256_hex(content_));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "model files are saved only inside the models folder " + models + ", not in " + dir);
  }
  EXPECT_EQ(read_file(elsewhere / kName), "the victim");
  EXPECT_FALSE(fs::exists(elsewhere / (std::string(kName) + ".part")));
  EXPECT_FALSE(fs::exists(elsewhere / "deeper"));
  EXPECT_FALSE(fs::exists(root_ / "fresh"));
  EXPECT_THAT(requests(), ::testing::IsEmpty());
  EXPECT_THAT(app_.events(), ::testing::IsEmpty());
}

// A NUL ends the name on its way to the system: "victim.gguf\0" and its partial file would both be
// victim.gguf, which the download would overwrite.
TEST_F(DownloadTest, ANulInTheFileNameIsRefusedAndTheFileOfTheShorterNameKept) {
  fs::create_directories(dir_);
  write_file(dir_ / "victim.gguf", "the victim");
  const std::string sneaky = std::string("victim.gguf\0", 12);
  auto result = model_download_file(app_, "m", url(), dir_.string(), sneaky, kSize, sha256_hex(content_));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "bad file name " + sneaky);
  EXPECT_EQ(read_file(dir_ / "victim.gguf"), "the victim");
  EXPECT_THAT(requests(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace morvo::download_tests
