#pragma once
// The per-user installation: ROOT/versions/<version>/ holds each installed copy and the symbolic link
// ROOT/current names the one the desktop entry starts. Installing a release unpacks it beside the others,
// then swings `current` over in one rename, so a failure at any step leaves the working copy in place.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvo::update {

inline constexpr const char* kProgramName = "morvo-ai-desktop";

// The most a release may unpack to. A release is the program, the PDF reader and runtime/ (about 150 MB
// unpacked today); the bound leaves room for ten times that, while a small archive that unpacks to
// gigabytes of padding is stopped before it fills the disk.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{2} << 30;

struct Layout {
  std::filesystem::path root;
  std::filesystem::path versions;
  std::filesystem::path current;  // the link
  std::string running_version;
};

// The layout around the running program, given its real path (links resolved): nothing when the program is
// not ROOT/versions/<version>/morvo-ai-desktop beside a ROOT/current link.
std::optional<Layout> find_layout(const std::filesystem::path& program);
// The running program's real path.
std::filesystem::path running_program();

enum class InstallStep { Unpacked, Checked, Synced, Renamed, Linked };
// Tests make an install fail right after a step; production passes nothing.
using FailAfter = std::function<bool(InstallStep)>;

// Unpacks the verified release (a .tar.gz) and makes it current. The caller has verified the bytes. Files
// keep their owner's and group's permissions but no setuid, setgid, sticky or world-write bit.
std::expected<void, std::string> install_release(const Layout& layout, std::string_view version,
                                                 std::span<const std::uint8_t> archive, const FailAfter& fail_after = {},
                                                 std::uint64_t max_unpacked = kMaxUnpackedBytes);

// Removes every installed version except the running one and the one `current` names, and any folder a
// failed install left behind.
void remove_old_versions(const Layout& layout);

}  // namespace morvo::update

namespace morvo::update {

// The program `current` names, for a restart after an install; nothing outside the layout.
std::optional<std::filesystem::path> current_program(const std::filesystem::path& running);

}  // namespace morvo::update
