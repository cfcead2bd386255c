// Self-update without a window: release signatures made by Debian's minisign with pairs made for the run,
// versions, the manifest, check and download against a scripted HTTPS server, and installs into a
// temporary copy of the per-user layout, including releases that fail part way or carry hostile entries.
#include "fixtures/download_server.hpp"
#include "fixtures/later_calls.hpp"
#include "fixtures/temp_dir.hpp"
#include "update/fetch.hpp"
#include "update/install.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update/updater_commands.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace morvo;
using namespace morvo::update;
namespace fs = std::filesystem;

namespace {

// Tests the update code from the bottom up: signatures, version order, the manifest, addresses,
// installing, and then the commands that join them. Key pairs and signatures come from running
// minisign, archives from libarchive in memory, and answers from a scripted server. In the command
// tests a release flows from make_tarball through sign and a served manifest into check, download
// and install. An InstalledCopy is a fresh folder tree whose current link shows which version won.
// Keys and server are shared through static members, so the server is reset before each test.
const std::string kServerScript = std::string(MORVO_SOURCE_ROOT_FOR_TESTS) + "/host/tests/fixtures/download_server.mjs";
// The signature and manifest tests pass this as an argument, so their expected texts hold on
// whatever machine runs them. The command tests use platform_name() instead.
const std::string kPlatform = "linux-x86_64";

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison, not as an exception.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream closes on return, so a minisign process started
// afterwards reads the complete content.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string base64(std::string_view bytes) {
  // The length from libsodium counts the terminating zero byte: one input byte needs 5, four
  // characters and the zero.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Cuts off that zero byte, which would otherwise become part of the string and spoil the JSON
  // and the comparisons it goes into.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The span borrows the text. Passing a temporary, as in bytes_of(make_tarball(...)), works only
// because the temporary lives until the end of the whole call expression; don't store such a span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using morvo::testing::TempDir;

// A key pair made by minisign for this run (no password: it lives only in a temporary folder).
struct KeyPair {
  fs::path pub, sec;
  // Encodes the whole .pub file, comment line included. The key line inside is already base64, so
  // the key itself ends up encoded twice, which is the form read_packaged_key takes.
  std::string packaged() const { return base64(read_text(pub)); }
};

// -G makes the pair and -W leaves the secret key without a password, so minisign doesn't stop to
// ask for one. The paths are put in single quotes for the shell, so dir and name must not contain
// a single quote. A failure is only recorded here, and the caller still gets the two paths.
KeyPair make_key(const fs::path& dir, const std::string& name) {
  KeyPair key{dir / (name + ".pub"), dir / (name + ".key")};
  std::string command = "minisign -G -W -p '" + key.pub.string() + "' -s '" + key.sec.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "minisign could not make a key pair";
  return key;
}

// The ".minisig" text for file, signed with key and the trusted comment; legacy: the "Ed" form.
std::string sign(const KeyPair& key, const fs::path& file, const std::string& comment, bool legacy = false) {
  fs::path sig = file.string() + ".minisig";
  // One test signs the same file several times. With the old signature removed first, a failed run
  // yields an empty text and not the signature of the run before.
  fs::remove(sig);
  std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key.sec.string() + "' -m '" +
                        file.string() + "' -x '" + sig.string() + "' -t '" + comment + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "minisign could not sign";
  return read_text(sig);
}

// Splits at newlines without adding an empty last line: "a\nb\n" gives a and b. As join ends each
// part with a newline, join(lines(text)) restores a text that ends with one, so editing a single
// line leaves the others as they were.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p + "\n";
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Signatures

class Signatures : public ::testing::Test {
 protected:
  // Runs minisign once for the suite, not once per test. UpdaterCommandsTest calls this too and
  // fills the same static pointers; that works because suites run one after another and the
  // teardown frees the objects before the next setup.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ours_ = new KeyPair(make_key(dir_->path(), "ours"));
    theirs_ = new KeyPair(make_key(dir_->path(), "theirs"));
  }
  static void TearDownTestSuite() {
    delete ours_;
    delete theirs_;
    delete dir_;
  }
  static TempDir* dir_;
  static KeyPair* ours_;
  static KeyPair* theirs_;
};
TempDir* Signatures::dir_ = nullptr;
KeyPair* Signatures::ours_ = nullptr;
KeyPair* Signatures::theirs_ = nullptr;

TEST_F(Signatures, TableOfReleasesAndTheirSignatures) {
  const std::string artifact = "release bytes \x01\x02\x03 and more";
  const fs::path file = dir_->path() / "release.tar.gz";
  write_text(file, artifact);
  // The signed comment names program, version and platform, here "morvo-ai-desktop 0.2.0
  // linux-x86_64". It ties a signature to one release, which the signature over the bytes alone
  // would not do.
  const std::string expected = trusted_comment_for("0.2.0", kPlatform);
  const std::string prehashed = sign(*ours_, file, expected);
  const std::string legacy = sign(*ours_, file, expected, true);
  const std::string by_them = sign(*theirs_, file, expected);
  // This and the next signature are valid and made with our key. Only the text of the trusted
  // comment tells them from the right one.
  const std::string older = sign(*ours_, file, trusted_comment_for("0.1.9", kPlatform));
  const std::string other_platform = sign(*ours_, file, trusted_comment_for("0.2.0", "linux-aarch64"));

  // A minisign signature has four lines: 0 the untrusted comment, 1 the signature in base64, 2 the
  // trusted comment, 3 the global signature, which covers the signature and the trusted comment.
  // The callers pass these indexes.
  auto edit_line = [](const std::string& sig, int index, auto change) {
    auto l = lines(sig);
    l[index] = change(l[index]);
    return join(l);
  };
  auto with_algorithm = [&](const std::string& sig, std::string_view algorithm) {
    return edit_line(sig, 1, [&](const std::string& line) {
      auto raw = decode_base64(line).value();
      std::string bytes(raw.begin(), raw.end());
      // The first two decoded bytes name the algorithm. Replacing two with two keeps the length,
      // so the row reaches the algorithm check and isn't refused for its length.
      bytes.replace(0, 2, algorithm);
      return base64(bytes);
    });
  };
  std::string changed_artifact = artifact;
  // Flips the lowest bit of the sixth byte, turning "s" into "r". The length stays the same, so
  // only the signature can reveal the change.
  changed_artifact[5] ^= 1;

  struct Case {
    const char* name;
    std::string signature;
    std::string bytes;
    std::string error;  // empty: verifies
  };
  // The rows that change the trusted comment expect "does not verify" and not "signed for ...",
  // which holds only if the global signature is checked before the comment's text is compared. The
  // changed global signature swaps its first character for another base64 one, so it still
  // decodes. Dropping eight characters removes the word "trusted" and its space, leaving a line
  // that isn't a trusted comment. Forty characters decode to 30 bytes, fewer than the 74 of a
  // minisign signature.
  const Case cases[] = {
      {"prehashed", prehashed, artifact, ""},
      {"legacy", legacy, artifact, ""},
      {"one byte changed", prehashed, changed_artifact, "the release does not match its signature"},
      {"one byte changed, legacy", legacy, changed_artifact, "the release does not match its signature"},
      {"another key", by_them, artifact, "the release is signed with another key"},
      {"trusted comment changed", edit_line(prehashed, 2, [](std::string l) { return l + " "; }) , artifact,
       "the release's signed comment does not verify"},
      {"trusted comment replaced", edit_line(prehashed, 2, [](std::string) { return "trusted comment: morvo-ai-desktop 0.2.0 linux-x86_64x"; }),
       artifact, "the release's signed comment does not verify"},
      {"global signature changed", edit_line(prehashed, 3, [](std::string l) { l[0] = l[0] == 'A' ? 'B' : 'A'; return l; }),
       artifact, "the release's signed comment does not verify"},
      {"older version named", older, artifact,
       "the release is signed for \"morvo-ai-desktop 0.1.9 linux-x86_64\", not \"morvo-ai-desktop 0.2.0 linux-x86_64\""},
      {"other platform named", other_platform, artifact,
       "the release is signed for \"morvo-ai-desktop 0.2.0 linux-aarch64\", not \"morvo-ai-desktop 0.2.0 linux-x86_64\""},
      {"unknown algorithm", with_algorithm(prehashed, "Xx"), artifact, "the signature's algorithm is not supported"},
      {"three lines", join({lines(prehashed)[0], lines(prehashed)[1], lines(prehashed)[2]}), artifact,
       "the signature is not in the minisign format"},
      {"no trusted comment line", edit_line(prehashed, 2, [](std::string l) { return l.substr(8); }), artifact,
       "the signature is not in the minisign format"},
      {"bad base64", edit_line(prehashed, 1, [](std::string l) { return "!" + l.substr(1); }), artifact,
       "the signature is bad base64"},
      {"short signature", edit_line(prehashed, 1, [](std::string l) { return l.substr(0, 40); }), artifact,
       "the signature has the wrong length"},
  };
  auto key = read_packaged_key(ours_->packaged());
  ASSERT_TRUE(key) << key.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // The first failing stage supplies the error: reading the text, then the header, then the
    // release bytes. The header check needs no release bytes, which lets the download command
    // refuse a wrong signature before it asks for the archive.
    auto signature = read_signature(c.signature);
    if (!signature) {
      error = signature.error();
    } else if (auto header = check_signed_header(*key, *signature, expected); !header) {
      error = header.error();
    } else if (auto verified = verify_bytes(*key, *signature, bytes_of(c.bytes)); !verified) {
      error = verified.error();
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(Signatures, PublicKeysInEveryForm) {
  const std::string file = read_text(ours_->pub);
  EXPECT_TRUE(read_public_key(file));
  EXPECT_TRUE(read_public_key(lines(file)[1]));  // the key line alone
  EXPECT_TRUE(read_packaged_key(ours_->packaged()));
  EXPECT_FALSE(read_packaged_key("not base64!"));
  // "AAAA" is good base64 but decodes to three bytes, while a minisign public key has 42. The
  // length must be checked as well as the encoding.
  EXPECT_FALSE(read_public_key("untrusted comment: x\nAAAA\n"));
  EXPECT_FALSE(read_public_key(""));
  // The key the application is packaged with is one of ours in the same form.
  auto config = nlohmann::json::parse(read_text(std::string(MORVO_SOURCE_ROOT_FOR_TESTS) + "/host/config/morvo.conf.json"));
  // If one of these names were missing from the configuration, the lookup would give null and the
  // conversion to a string would throw, failing the test.
  std::string packaged = config["plugins"]["updater"]["pubkey"];
  EXPECT_EQ(packaged.size(), 152u);
  EXPECT_TRUE(read_packaged_key(packaged));
}

// ---------------------------------------------------------------------------------------------------------
// Versions and the manifest

TEST(Versions, ParseAndPrecedence) {
  // Letters, digits and hyphens may make up the identifiers after "-" and "+", even an identifier
  // of hyphens alone.
  for (const char* valid : {"0.1.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
                            "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD", "10.20.30", "1.0.0-x-y-z.--"}) {
    EXPECT_TRUE(parse_version(valid)) << valid;
  }
  // Numbers may not start with a zero, in the core or in a numeric pre-release identifier such as
  // "01", and may not overflow: the twenty nines exceed 64 bits. Strict parsing also matters
  // because a version becomes a folder name under versions, where "../1.2.3" would lead elsewhere.
  for (const char* invalid : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", "1.2.3-", "1.2.3-01",
                              "1.2.3+", "1.2.3-a..b", "1.2.3-a_b", "1.2.-3", " 1.2.3", "1.2.3 ", "1.2.3+a/b",
                              "99999999999999999999.0.0", "../1.2.3"}) {
    EXPECT_FALSE(parse_version(invalid)) << invalid;
  }
  // Each is lower than the next, as the semantic versioning rules order them.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0"};
  // Compares neighbours only, in both directions: 12 versions give 11 pairs. Numeric identifiers
  // compare as numbers, so beta.2 comes before beta.11, and a pre-release comes before its
  // release.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]).value(), b = parse_version(ordered[i + 1]).value();
    EXPECT_LT(compare_versions(a, b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare_versions(b, a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata after "+" has no part in the order, so a release that differs only there isn't
  // newer.
  EXPECT_EQ(compare_versions(parse_version("1.0.0+a").value(), parse_version("1.0.0+b").value()), 0);
}

TEST(Manifest, OffersOnlyStrictlyNewerVersionsForThisPlatform) {
  // The manifest carries the whole signature text in base64. read_manifest decodes it, so the test
  // below expects plain "sig text" back.
  auto manifest = [](std::string version, std::string platform = kPlatform) {
    return nlohmann::json{{"version", version}, {"notes", "Faster"}, {"pub_date", "2026-12-01T00:00:00Z"},
                          {"platforms", {{platform, {{"url", "https://example.test/r.tar.gz"}, {"signature", base64("sig text")}}}}}}
        .dump();
  };
  // The result has two levels: the outer one fails when the manifest is malformed, the inner one
  // is empty when there is nothing to offer. Both must be tested before the update is read.
  auto newer = read_manifest(manifest("0.2.0"), "0.1.0", kPlatform);
  ASSERT_TRUE(newer && *newer);
  EXPECT_EQ((*newer)->version, "0.2.0");
  EXPECT_EQ((*newer)->signature, "sig text");
  EXPECT_EQ((*newer)->body, "Faster");
  EXPECT_EQ((*newer)->date, "2026-12-01T00:00:00Z");
  // None of these is an error, only no offer. 0.1.0-rc.1 precedes the running 0.1.0, and the last
  // pair is newer but has an entry for another platform only.
  for (auto [version, platform] : {std::pair{"0.1.0", kPlatform}, {"0.0.9", kPlatform}, {"0.1.0-rc.1", kPlatform},
                                   {"0.2.0", std::string("linux-aarch64")}}) {
    auto none = read_manifest(manifest(version, platform), "0.1.0", kPlatform);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << version << " " << platform;
  }
  struct Bad {
    std::string text, error;
  };
  // A row breaks one rule and leaves the earlier ones satisfied, so it reaches its own message.
  // For example, "2" is found as a version and then refused because it lacks the other two
  // numbers.
  for (const auto& bad : std::vector<Bad>{
           {"not json", "the update manifest is not a JSON object"},
           {"[]", "the update manifest is not a JSON object"},
           {R"({"platforms":{}})", "the update manifest names no version"},
           {R"({"version":"2","platforms":{}})", "the update manifest's version \"2\" is not a semantic version"},
           {R"({"version":"0.2.0"})", "the update manifest has no platforms"},
           {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
            "the update manifest's entry for linux-x86_64 needs a url and a signature"},
           {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x","signature":"%%"}}})",
            "the update manifest's signature is not base64"},
       }) {
    auto result = read_manifest(bad.text, "0.1.0", kPlatform);
    ASSERT_FALSE(result) << bad.text;
    EXPECT_EQ(result.error(), bad.error);
  }
}

TEST(UpdateAddresses, HttpsOrTheLoopbackStandIn) {
  for (const char* ok : {"https://updates.example/downloads/mac/latest.json", "http://127.0.0.1:8080/downloads/mac/latest.json",
                         "http://127.0.0.1/x"}) {
    EXPECT_TRUE(is_update_address(ok)) << ok;
  }
  for (const char* refused : {"http://updates.example/latest.json", "http://127.0.0.1.example/x", "http://localhost:80/x",
                              "http://127.0.0.2/x", "http://127.0.0.1@evil.example/x", "ftp://127.0.0.1/x", "https://", ""}) {
    EXPECT_FALSE(is_update_address(refused)) << refused;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Release archives, written here so hostile entries can be made on purpose.

struct Entry {
  // The defaults describe an ordinary file, so a table row gives only what it needs; a folder is
  // written {"runtime", AE_IFDIR, 0755}.
  std::string path;
  int type = AE_IFREG;
  int mode = 0644;
  std::string content;   // files
  std::string target;    // links
};

// Builds a gzip-compressed pax archive in memory and returns its bytes. Paths, link targets and
// modes go in exactly as given, so an entry can name places a normal packing tool would not
// produce.
std::string make_tarball(const std::vector<Entry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  // This 8 MiB buffer must hold the compressed archive, not the unpacked content. Padding made of
  // zeros shrinks to very little and fits easily.
  std::vector<char> buffer(8 << 20);
  size_t used = 0;
  archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.target.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    // The header is written before the data and must state its size. Folders, links and devices
    // carry no data, so they get zero.
    archive_entry_set_size(entry, e.type == AE_IFREG ? e.content.size() : 0);
    archive_write_header(writer.get(), entry);
    if (e.type == AE_IFREG) archive_write_data(writer.get(), e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes what gzip still holds and writes the end of the archive, so the byte count in
  // used is final only after this call.
  archive_write_close(writer.get());
  return std::string(buffer.data(), used);
}

// The order matters. SetuidSetgidStickyAndWorldWriteBitsAreDropped picks entries by index: 0 is
// the program, 1 the PDF reader, 3 the agent-tools folder and 4 the notes file. Insert new entries
// at the end or adjust that table.
const std::vector<Entry> kGoodRelease = {
    {"morvo-ai-desktop", AE_IFREG, 0755, "#!/bin/sh\necho new\n"},
    {"morvo-pdf-reader", AE_IFREG, 0755, "#!/bin/sh\n"},
    {"runtime", AE_IFDIR, 0755},
    {"runtime/agent-tools", AE_IFDIR, 0755},
    {"runtime/agent-tools/notes.txt", AE_IFREG, 0644, "notes"},
    {"runtime/latest", AE_IFLNK, 0777, "", "agent-tools/notes.txt"},
};

// ROOT/versions/0.1.0/morvo-ai-desktop with ROOT/current -> versions/0.1.0.
class InstalledCopy {
 public:
  InstalledCopy() {
    root_ = dir_.path() / ".local" / "lib" / "morvo-ai-desktop";
    fs::create_directories(root_ / "versions" / "0.1.0");
    write_text(root_ / "versions" / "0.1.0" / "morvo-ai-desktop", "#!/bin/sh\necho old\n");
    fs::permissions(root_ / "versions" / "0.1.0" / "morvo-ai-desktop", fs::perms(0755));
    // The link target is relative, as in an installed tree, and current() returns it unresolved.
    // That is why the tests compare with "versions/0.1.0" and not with a full path.
    fs::create_symlink("versions/0.1.0", root_ / "current");
  }
  // Looks the layout up afresh from the 0.1.0 program. value() throws when there is none, so a
  // broken setup fails the test at once.
  Layout layout() const { return find_layout(root_ / "versions" / "0.1.0" / "morvo-ai-desktop").value(); }
  std::string current() const { return fs::read_symlink(root_ / "current").string(); }
  std::vector<std::string> version_folders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "versions")) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order; sorting lets the tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Lists everything beside current and versions, names starting with a dot included, so a
  // temporary file or link left by an install shows up.
  std::vector<std::string> root_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  const fs::path& root() const { return root_; }

 private:
  TempDir dir_;
  fs::path root_;
};

TEST(Layout, FoundOnlyAroundAnInstalledProgram) {
  InstalledCopy copy;
  auto layout = copy.layout();
  EXPECT_EQ(layout.running_version, "0.1.0");
  EXPECT_EQ(layout.current, copy.root() / "current");
  // The path through current names the program of whichever version the link points to, so it
  // stays usable after an update switches the link.
  EXPECT_EQ(current_program(copy.root() / "versions" / "0.1.0" / "morvo-ai-desktop"), copy.root() / "current" / "morvo-ai-desktop");
  // The first three paths don't have the form versions/VERSION/morvo-ai-desktop. The last check
  // uses the path that was accepted at the start and expects a refusal only because the current
  // link is gone.
  EXPECT_FALSE(find_layout(copy.root() / "versions" / "0.1.0" / "other-program"));
  EXPECT_FALSE(find_layout("/usr/bin/morvo-ai-desktop"));
  EXPECT_FALSE(find_layout(copy.root() / "morvo-ai-desktop"));
  fs::remove(copy.root() / "current");
  EXPECT_FALSE(find_layout(copy.root() / "versions" / "0.1.0" / "morvo-ai-desktop"));
}

TEST(Install, AGoodReleaseBecomesCurrent) {
  InstalledCopy copy;
  auto installed = install_release(copy.layout(), "0.2.0", bytes_of(make_tarball(kGoodRelease)));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(copy.current(), "versions/0.2.0");
  EXPECT_EQ(read_text(copy.root() / "current" / "morvo-ai-desktop"), "#!/bin/sh\necho new\n");
  // Reads through two links, current and then runtime/latest, which shows that a relative link
  // inside a release still works in its final place.
  EXPECT_EQ(read_text(copy.root() / "current" / "runtime" / "latest"), "notes");
  // The running version's folder stays after an install, since the old program may still be using
  // its files. Only remove_old_versions, called with the layout of the new version, clears it
  // away.
  EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.1.0", "0.2.0"}));
  EXPECT_EQ(copy.root_entries(), (std::vector<std::string>{"current", "versions"}));
  // The next start of the new version clears the old one away.
  auto next = find_layout(copy.root() / "versions" / "0.2.0" / "morvo-ai-desktop").value();
  // A folder like this is what an interrupted unpacking could leave. The cleanup must remove it
  // along with 0.1.0 and keep only the version that the given layout runs from.
  fs::create_directory(copy.root() / "versions" / ".incoming-left-behind");
  remove_old_versions(next);
  EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.2.0"}));
}

TEST(Install, AFailureAfterAnyStepLeavesTheWorkingCopy) {
  // The callback passed to install_release is asked after a step and returns true to make the
  // install fail there. A new copy per step keeps one failure from affecting the next.
  for (auto step : {InstallStep::Unpacked, InstallStep::Checked, InstallStep::Synced, InstallStep::Renamed, InstallStep::Linked}) {
    SCOPED_TRACE(static_cast<int>(step));
    InstalledCopy copy;
    auto installed = install_release(copy.layout(), "0.2.0", bytes_of(make_tarball(kGoodRelease)),
                                     [step](InstallStep at) { return at == step; });
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().ends_with("The current version is unchanged.")) << installed.error();
    EXPECT_EQ(copy.current(), "versions/0.1.0");
    // A 0.2.0 folder left here would be a half-finished install, and an extra name in the root
    // would be a leftover temporary link. Both lists must look as they did before the call.
    EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.1.0"}));
    EXPECT_EQ(copy.root_entries(), (std::vector<std::string>{"current", "versions"}));
  }
}

TEST(Install, HostileOrIncompleteReleasesAreRefused) {
  // Appends to a complete good release, so the added entry is the only reason for a refusal. The
  // good entries come first, so files already unpacked have to be cleared away too.
  auto with = [](std::vector<Entry> extra) {
    auto entries = kGoodRelease;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error_part;
  };
  // Paths and link targets are judged by where they lead. "runtime/../../escaped" goes down one
  // folder and up two. A target is followed from the link's own folder, so from runtime the first
  // ".." reaches the release root and the second leaves it. The last three rows replace the good
  // release, and the folder row shows that execute bits alone don't make a program.
  const Case cases[] = {
      {"dot-dot path", with({{"../escaped", AE_IFREG, 0644, "x"}}), "outside its folder (../escaped)"},
      {"dot-dot inside", with({{"runtime/../../escaped", AE_IFREG, 0644, "x"}}), "outside its folder"},
      {"absolute path", with({{"/tmp/morvo-escaped", AE_IFREG, 0644, "x"}}), "outside its folder (/tmp/morvo-escaped)"},
      {"escaping link", with({{"runtime/out", AE_IFLNK, 0777, "", "../../../etc/passwd"}}), "a link that leads outside"},
      {"absolute link", with({{"runtime/abs", AE_IFLNK, 0777, "", "/etc/passwd"}}), "a link that leads outside"},
      {"device node", with({{"runtime/null", AE_IFCHR, 0666}}), "something other than files, folders and links"},
      {"fifo", with({{"runtime/pipe", AE_IFIFO, 0666}}), "something other than files, folders and links"},
      {"no program", {{"morvo-pdf-reader", AE_IFREG, 0755, "x"}}, "the release has no program morvo-ai-desktop"},
      {"program not executable", {{"morvo-ai-desktop", AE_IFREG, 0644, "x"}}, "the release has no program morvo-ai-desktop"},
      {"program is a folder", {{"morvo-ai-desktop", AE_IFDIR, 0755}}, "the release has no program morvo-ai-desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledCopy copy;
    auto installed = install_release(copy.layout(), "0.2.0", bytes_of(make_tarball(c.entries)));
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << installed.error();
    EXPECT_EQ(copy.current(), "versions/0.1.0");
    EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.1.0"}));
    // Unpacking an absolute path as written would create this file outside the temporary folder,
    // where the folder lists above would not show it.
    EXPECT_FALSE(fs::exists("/tmp/morvo-escaped"));
  }
  InstalledCopy copy;
  // Bytes that aren't an archive are an ordinary refusal and leave no folder behind.
  EXPECT_FALSE(install_release(copy.layout(), "0.2.0", bytes_of(std::string("not an archive at all"))));
  EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.1.0"}));
}

TEST(Install, SetuidSetgidStickyAndWorldWriteBitsAreDropped) {
  struct Case {
    std::size_t entry;
    int mode;
    unsigned installed;
  } cases[] = {
      {0, 06755, 0755}, {0, 04777, 0775}, {1, 0777, 0775}, {3, 01777, 0775}, {4, 0666, 0664}, {4, 02640, 0640},
  };
  for (const auto& c : cases) {
    InstalledCopy copy;
    auto entries = kGoodRelease;
    entries[c.entry].mode = c.mode;
    ASSERT_TRUE(install_release(copy.layout(), "0.2.0", bytes_of(make_tarball(entries)))) << entries[c.entry].path;
    struct stat info{};
    ASSERT_EQ(::stat((copy.root() / "versions" / "0.2.0" / entries[c.entry].path).c_str(), &info), 0);
    // Masking with 07777 drops the file type bits but keeps setuid, setgid and sticky, so a
    // special bit that survived would fail the comparison.
    EXPECT_EQ(info.st_mode & 07777, c.installed) << entries[c.entry].path << " " << std::oct << c.mode;
  }
}

TEST(Install, AReleaseMayUnpackToItsBoundAndNoFurther) {
  auto padded = kGoodRelease;
  padded.push_back({"runtime/padding", AE_IFREG, 0644, std::string(3 << 20, '\0')});
  std::uint64_t total = 0;
  // Only file contents count towards the bound, not headers, folders or the compressed size. Here
  // that is 3145728 bytes of padding plus 19, 10 and 5 from the other files, 3145762 in all.
  for (const auto& e : padded) total += e.content.size();
  const auto archive = make_tarball(padded);
  InstalledCopy at_bound;
  // The bound is inclusive: a release of exactly total bytes installs, and the same archive with a
  // bound one byte lower is refused. The empty braces mean that no step is made to fail.
  EXPECT_TRUE(install_release(at_bound.layout(), "0.2.0", bytes_of(archive), {}, total));
  EXPECT_EQ(at_bound.current(), "versions/0.2.0");
  InstalledCopy past;
  auto refused = install_release(past.layout(), "0.2.0", bytes_of(archive), {}, total - 1);
  ASSERT_FALSE(refused);
  // A bound that isn't a whole number of MiB is reported in bytes. The command test below uses 4
  // MiB and expects it written that way.
  EXPECT_EQ(refused.error(), "The update couldn't be installed: the release unpacks to more than the " + std::to_string(total - 1) +
                                 " bytes a release may take. The current version is unchanged.");
  EXPECT_EQ(past.current(), "versions/0.1.0");
  EXPECT_EQ(past.version_folders(), (std::vector<std::string>{"0.1.0"}));
  // Keeps the default bound at 1 GiB or more, so that lowering it by mistake doesn't stop real
  // releases from installing.
  EXPECT_GE(kMaxUnpackedBytes, std::uint64_t{1} << 30);
}

// ---------------------------------------------------------------------------------------------------------
// The commands: check, download and install against the scripted HTTPS server.

class UpdaterCommandsTest : public Signatures {
 protected:
  // Hides the base function of the same name, so the keys must be set up by an explicit call. The
  // environment variables set here stay for the rest of the process.
  static void SetUpTestSuite() {
    Signatures::SetUpTestSuite();
    server_ = new morvo::testing::DownloadServer(kServerScript);
    ::setenv("MORVO_TEST_CA_FILE", server_->ca_file().c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }
  // Undoes the setup in reverse: the server goes first, then the keys and the folder that holds
  // the files it serves.
  static void TearDownTestSuite() {
    delete server_;
    Signatures::TearDownTestSuite();
  }
  void SetUp() override { server_->reset(); }

  // Serves a release of `version` signed for `signed_version` with `key`, and a manifest offering it.
  void publish(const std::string& version, const std::string& signed_version, const KeyPair& key,
               const std::vector<Entry>& entries = kGoodRelease) {
    // Kept in a member so that a test can look at the size of the archive it published.
    release_ = make_tarball(entries);
    fs::path file = dir_->path() / ("release-" + version + ".tar.gz");
    write_text(file, release_);
    // The version signed here may differ from the one the manifest offers. Passing 0.2.0 and 0.1.5
    // presents an older release as a new one, though its signature is valid.
    std::string signature = sign(key, file, trusted_comment_for(signed_version, platform_name()));
    server_->route("/releases/r.tar.gz", {{"file", file.string()}});
    serve_manifest({{"version", version},
                    {"notes", "Notes"},
                    {"platforms", {{platform_name(), {{"url", server_->base() + "/releases/r.tar.gz"}, {"signature", base64(signature)}}}}}});
  }
  void serve_manifest(const nlohmann::json& manifest, nlohmann::json options = nlohmann::json::object()) {
    fs::path file = dir_->path() / "latest.json";
    write_text(file, manifest.dump());
    // The options are taken by value because the file is added to them here; the caller's object
    // stays unchanged.
    options["file"] = file.string();
    server_->route("/downloads/mac/latest.json", options);
  }
  // Builds the commands as the application at version 0.1.0 would have them. A null copy leaves
  // the layout empty, which means a program outside the installed folders. The copy is read only
  // during this call, but whatever fail_after captures by reference must outlive the returned
  // object.
  std::unique_ptr<UpdaterCommands> commands(const InstalledCopy* copy, FailAfter fail_after = {}, std::uint64_t max_unpacked = kMaxUnpackedBytes) {
    UpdaterConfig config;
    config.endpoint = server_->base() + "/downloads/mac/latest.json";
    config.key = read_packaged_key(ours_->packaged());
    config.current_version = "0.1.0";
    config.platform = platform_name();
    if (copy) config.layout = copy->layout();
    config.fail_after = std::move(fail_after);
    config.max_unpacked = max_unpacked;
    return std::make_unique<UpdaterCommands>(std::move(config));
  }
  // Shows what was actually asked of the server, so a test can prove that a request wasn't made.
  // Resetting the server empties the list.
  std::vector<std::string> paths_requested() {
    std::vector<std::string> paths;
    for (const auto& r : server_->requests()) paths.push_back(r["path"]);
    return paths;
  }

  static morvo::testing::DownloadServer* server_;
  morvo::testing::LaterCalls calls_;
  std::string release_;
};
morvo::testing::DownloadServer* UpdaterCommandsTest::server_ = nullptr;

TEST_F(UpdaterCommandsTest, ANewerSignedReleaseIsFoundDownloadedAndInstalled) {
  InstalledCopy copy;
  publish("0.2.0", "0.2.0", *ours_);
  auto updater = commands(&copy);
  auto found = calls_.call(updater->table(), "check", nlohmann::json::object());
  ASSERT_TRUE(found.ok) << found.value;
  EXPECT_EQ(found.value["version"], "0.2.0");
  EXPECT_EQ(found.value["currentVersion"], "0.1.0");
  EXPECT_EQ(found.value["body"], "Notes");
  // publish writes no pub_date, and a missing date reaches the caller as null and not as an error.
  EXPECT_TRUE(found.value["date"].is_null());
  // The rid given out by check names the found update in the later calls; download and install are
  // refused without a matching one.
  const nlohmann::json rid = {{"rid", found.value["rid"]}};
  auto downloaded = calls_.call(updater->table(), "download", rid);
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.1.0"}));  // nothing on disk before install
  // Both calls are sent before either answer is awaited, so the second arrives while the first is
  // still installing. It must be turned away, not queued, since two installs at once would work on
  // the same folders and link.
  auto first = calls_.send(updater->table(), "install", rid);
  auto second = calls_.send(updater->table(), "install", rid);
  auto installed = calls_.await(first);
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(calls_.await(second).value, "An update is already being installed.");
  EXPECT_EQ(copy.current(), "versions/0.2.0");
}

TEST_F(UpdaterCommandsTest, NothingNewerMeansNoUpdate) {
  InstalledCopy copy;
  for (const char* version : {"0.1.0", "0.0.1"}) {
    publish(version, version, *ours_);
    // The temporary commands object lives until the end of this expression, and call waits for the
    // answer, so the object outlasts its own work.
    auto answer = calls_.call(commands(&copy)->table(), "check", nlohmann::json::object());
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null()) << version;
  }
  // A newer version with an entry for another platform only. "eA==" is valid base64, so nothing
  // but the platform can be the reason for the empty answer.
  serve_manifest({{"version", "0.2.0"}, {"platforms", {{"linux-other", {{"url", "https://x"}, {"signature", "eA=="}}}}}});
  auto answer = calls_.call(commands(&copy)->table(), "check", nlohmann::json::object());
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(answer.value.is_null());
  // A copy outside the installed layout never asks.
  server_->reset();
  // Without a layout the answer is null before any request goes out, as the empty list of paths on
  // the next line shows.
  EXPECT_TRUE(calls_.call(commands(nullptr)->table(), "check", nlohmann::json::object()).value.is_null());
  EXPECT_TRUE(paths_requested().empty());
}

TEST_F(UpdaterCommandsTest, ManifestsThatCantBeTrustedAreErrors) {
  InstalledCopy copy;
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string endpoint;  // empty: the scripted server's manifest
    std::string error_part;
  };
  // Leading spaces are valid JSON, so only the size is wrong: 71680 spaces and two braces make
  // 71682 bytes, over the limit of 65536.
  auto big = std::string(70 * 1024, ' ') + "{}";
  const Case cases[] = {
      {"bad json", [&] { server_->route("/downloads/mac/latest.json", {{"file", (dir_->path() / "bad.json").string()}}); },
       "", "not a JSON object"},
      {"server error", [&] { server_->route("/downloads/mac/latest.json", {{"status", 500}}); }, "", "answered HTTP 500"},
      {"oversized", [&] {
         write_text(dir_->path() / "big.json", big);
         server_->route("/downloads/mac/latest.json", {{"file", (dir_->path() / "big.json").string()}});
       }, "", "more than 65536 bytes"},
      {"redirect to http", [&] { server_->route("/downloads/mac/latest.json", {{"redirect", "http://127.0.0.1:9/latest.json"}}); },
       "", "could not be reached"},
      {"plain http elsewhere", [] {}, "http://updates.example/downloads/mac/latest.json", "over https only"},
  };
  // The first row only routes to this file, so it must exist before the loop starts. The oversized
  // row writes its own.
  write_text(dir_->path() / "bad.json", "{not json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    // Built by hand, not through commands(), because the last row needs a different endpoint. That
    // row serves nothing: the address itself is refused.
    UpdaterConfig config;
    config.endpoint = c.endpoint.empty() ? server_->base() + "/downloads/mac/latest.json" : c.endpoint;
    config.key = read_packaged_key(ours_->packaged());
    config.current_version = "0.1.0";
    config.platform = platform_name();
    config.layout = copy.layout();
    UpdaterCommands updater(std::move(config));
    auto answer = calls_.call(updater.table(), "check", nlohmann::json::object());
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find(c.error_part), std::string::npos) << answer.value;
  }
}

TEST_F(UpdaterCommandsTest, ReleasesThatFailTheirChecksAreNeverKeptOrInstalled) {
  struct Case {
    const char* name;
    std::function<void()> publish;
    std::string error_part;
    // False where the signature alone settles the matter: a wrong signed version or another key
    // must stop the download before the archive is requested.
    bool fetched;  // whether the release itself was asked for
  };
  // The last three rows publish a good release and then route its address again with a fault. The
  // cut body ends ten bytes early. The extra 600 MiB exceed the 536870912 bytes (512 MiB) a
  // download may have. The three extra bytes pass the size check and are caught by the signature.
  const Case cases[] = {
      {"older release passed off as new", [&] { publish("0.2.0", "0.1.5", *ours_); }, "signed for \"morvo-ai-desktop 0.1.5", false},
      {"another key", [&] { publish("0.2.0", "0.2.0", *theirs_); }, "signed with another key", false},
      {"cut body", [&] {
         publish("0.2.0", "0.2.0", *ours_);
         server_->route("/releases/r.tar.gz", {{"file", (dir_->path() / "release-0.2.0.tar.gz").string()}, {"short", 10}, {"shortMode", "close"}});
       }, "could not be reached", true},
      {"declared too large", [&] {
         publish("0.2.0", "0.2.0", *ours_);
         server_->route("/releases/r.tar.gz", {{"file", (dir_->path() / "release-0.2.0.tar.gz").string()}, {"extra", 600 * 1024 * 1024}});
       }, "more than 536870912 bytes", true},
      {"changed on the way", [&] {
         publish("0.2.0", "0.2.0", *ours_);
         server_->route("/releases/r.tar.gz", {{"file", (dir_->path() / "release-0.2.0.tar.gz").string()}, {"extra", 3}});
       }, "does not match its signature", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledCopy copy;
    c.publish();
    auto updater = commands(&copy);
    auto found = calls_.call(updater->table(), "check", nlohmann::json::object());
    // check succeeds in all rows, even for a wrong key, because it reads only the manifest. The
    // signature is judged in download.
    ASSERT_TRUE(found.ok) << found.value;
    const nlohmann::json rid = {{"rid", found.value["rid"]}};
    auto downloaded = calls_.call(updater->table(), "download", rid);
    ASSERT_FALSE(downloaded.ok);
    EXPECT_NE(downloaded.value.get<std::string>().find(c.error_part), std::string::npos) << downloaded.value;
    auto paths = paths_requested();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/releases/r.tar.gz") > 0, c.fetched);
    // A failed download must leave nothing that install would accept. The rid is still the one
    // check gave out, so the refusal comes from the missing verified bytes.
    auto installed = calls_.call(updater->table(), "install", rid);
    EXPECT_EQ(installed.value, "No verified update has been downloaded. The current version is unchanged.");
    EXPECT_EQ(copy.current(), "versions/0.1.0");
    EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.1.0"}));
    // SetUp runs once per test, not once per row, so the routes and the request list are cleared
    // here. Otherwise a release fetched in one row would count in the next.
    server_->reset();
  }
}

TEST_F(UpdaterCommandsTest, ASignedReleaseThatUnpacksPastTheBoundIsStoppedAndTheOldVersionKept) {
  InstalledCopy copy;
  auto padded = kGoodRelease;
  // Zeros: the archive stays a few kilobytes while what it unpacks to passes the bound.
  padded.push_back({"runtime/padding", AE_IFREG, 0644, std::string(6 << 20, '\0')});
  publish("0.2.0", "0.2.0", *ours_, padded);
  // The archive must stay under 64 KiB, so that the refusal below can only come from the unpacked
  // size and not from a limit on the download.
  ASSERT_LT(release_.size(), std::size_t{64} << 10);
  // The bound of 4 MiB lies below the 6 MiB of padding, so unpacking has to stop partway and
  // remove what it has written.
  auto updater = commands(&copy, {}, std::uint64_t{4} << 20);
  auto found = calls_.call(updater->table(), "check", nlohmann::json::object());
  ASSERT_TRUE(found.ok) << found.value;
  // One command does both stages. The release is correctly signed and passes the download stage,
  // so the error comes from installing.
  auto installed = calls_.call(updater->table(), "download_and_install", {{"rid", found.value["rid"]}});
  ASSERT_FALSE(installed.ok);
  EXPECT_EQ(installed.value, "The update couldn't be installed: the release unpacks to more than the 4 MiB a release may take. "
                             "The current version is unchanged.");
  EXPECT_EQ(copy.current(), "versions/0.1.0");
  EXPECT_EQ(copy.version_folders(), (std::vector<std::string>{"0.1.0"}));
  EXPECT_EQ(copy.root_entries(), (std::vector<std::string>{"current", "versions"}));
}

TEST_F(UpdaterCommandsTest, InstallSaysWhyItCant) {
  publish("0.2.0", "0.2.0", *ours_);
  auto outside = commands(nullptr);
  // No check has been made, so rid "1" was never given out. The answer still speaks of the copy's
  // place, which shows that the layout is examined before the rid.
  auto answer = calls_.call(outside->table(), "install", {{"rid", "1"}});
  EXPECT_EQ(answer.value,
            "This copy of Morvo AI can't update itself: only a copy installed in ~/.local/lib/morvo-ai-desktop can. "
            "The current version is unchanged.");
  InstalledCopy copy;
  auto inside = commands(&copy);
  EXPECT_EQ(calls_.call(inside->table(), "install", {{"rid", "1"}}).value,
            "No verified update has been downloaded. The current version is unchanged.");
  EXPECT_EQ(calls_.call(inside->table(), "download", nlohmann::json::object()).value, "invalid args `rid`: a string is required");
  EXPECT_EQ(calls_.call(inside->table(), "frobnicate", nlohmann::json::object()).value, "plugin:updater|frobnicate is not supported");
  // One call that downloads and installs, failing at the last step: the verified bytes stay for a retry.
  InstalledCopy failing;
  // The callback reads this variable by reference, so setting it to false later lets the same
  // updater, with the bytes it holds, get past the last step.
  bool fail = true;
  auto updater = commands(&failing, [&fail](InstallStep step) { return fail && step == InstallStep::Linked; });
  auto found = calls_.call(updater->table(), "check", nlohmann::json::object());
  auto first = calls_.call(updater->table(), "download_and_install", {{"rid", found.value["rid"]}});
  ASSERT_FALSE(first.ok);
  EXPECT_EQ(failing.current(), "versions/0.1.0");
  fail = false;
  // Calls install without another download. It succeeds only because the first attempt kept the
  // verified bytes under the same rid after it failed.
  auto retry = calls_.call(updater->table(), "install", {{"rid", found.value["rid"]}});
  ASSERT_TRUE(retry.ok) << retry.value;
  EXPECT_EQ(failing.current(), "versions/0.2.0");
}

}  // namespace
