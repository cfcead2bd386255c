// Where the page's downloads go: only our page's object addresses, a cleaned name, the download folder,
// and a numbered name when the first is taken.
#include "shell/downloads/download_target.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace morvo::downloads;

TEST(DownloadTarget, AcceptsOnlyObjectAddressesOfOurPage) {
  const std::string origin = "morvo://localhost/";
  // The origin ends in a slash, so an accepted object address is "blob:" followed by the whole
  // origin and then its own id.
  EXPECT_TRUE(accepts_download("blob:morvo://localhost/5f0c-11", origin));
  EXPECT_FALSE(accepts_download("https://example.com/file.md", origin));
  EXPECT_FALSE(accepts_download("blob:https://example.com/5f0c", origin));
  EXPECT_FALSE(accepts_download("morvo://localhost/index.html", origin));
  // An object address made under an opaque origin carries null in its place, so it cannot be tied
  // to our page.
  EXPECT_FALSE(accepts_download("blob:null/5f0c", origin));
  // An empty origin has to refuse, since every text starts with an empty prefix.
  EXPECT_FALSE(accepts_download("blob:morvo://localhost/x", ""));
}

TEST(DownloadTarget, CleansTheSuggestedName) {
  // Slashes and leading dots go, so "../../etc/passwd" ends as "etcpasswd". Later dots and spaces
  // stay, and a name with nothing left becomes "download".
  const std::pair<std::string, std::string> cases[] = {
      {"Plan.md", "Plan.md"},        {"../../etc/passwd", "etcpasswd"}, {".bashrc", "bashrc"},
      {"...", "download"},           {"", "download"},                  {"a/b.txt", "ab.txt"},
      {"report. v2.pdf", "report. v2.pdf"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(clean_download_name(given), expected) << given;
}

TEST(DownloadTarget, UsesTheDownloadFolderOrHome) {
  EXPECT_EQ(download_folder("/home/ana/Downloads", "/home/ana"), "/home/ana/Downloads");
  EXPECT_EQ(download_folder(nullptr, "/home/ana"), "/home/ana");
  EXPECT_EQ(download_folder("", "/home/ana"), "/home/ana");
}

TEST(DownloadTarget, NumbersANameAlreadyTaken) {
  // Existence is asked through a callback, so this set replaces the disk.
  std::set<std::string> taken = {"/d/Plan.md", "/d/Plan (1).md", "/d/notes"};
  auto exists = [&](const std::filesystem::path& p) { return taken.contains(p.string()); };
  EXPECT_EQ(free_download_path("/d", "Other.md", exists), "/d/Other.md");
  // "Plan (1).md" is taken too, so counting goes on to 2, placed before the extension.
  EXPECT_EQ(free_download_path("/d", "Plan.md", exists), "/d/Plan (2).md");
  EXPECT_EQ(free_download_path("/d", "notes", exists), "/d/notes (1)");
}
