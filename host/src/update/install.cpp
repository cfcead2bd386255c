/*
 * Installs a release archive beside the running version and switches to it by replacing one
 * symbolic link. install_release unpacks into a temporary folder under versions, checks for an
 * executable program, flushes the files to disk, renames the folder to the version's name and only
 * then renames a new link over current. Until that last rename a failure leaves current as it was,
 * and the fail helper removes the folders made. find_layout derives the paths from the running
 * program, and remove_old_versions clears out superseded folders.
 */
#include "update/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace morvo::update {

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<void, std::string>;

// Sixteen hex digits, so that temporary names of separate attempts don't collide. sodium_init must
// have run first, as install_release sees to.
std::string random_suffix() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A relative path whose every step stays below its start.
bool stays_inside(const fs::path& path) {
  if (path.empty() || path.is_absolute()) return false;
  // Depth may not drop below zero even on the way: a/../b passes, a/../../b fails at the second
  // "..". This looks at the text only, not at the disk.
  int depth = 0;
  for (const auto& part : path) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

Outcome check_entry(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  // A missing name becomes empty, which stays_inside refuses; unpack can therefore read the name
  // again without a null check.
  std::string name = raw ? raw : "";
  if (!stays_inside(name)) return std::unexpected("the release holds an entry outside its folder (" + name + ")");
  // libarchive reports a hard link through this field and not as a file type, so the switch below
  // would not catch it.
  if (archive_entry_hardlink(entry)) return std::unexpected("the release holds a hard link (" + name + ")");
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      // A relative target starts at the folder holding the link: bin/x pointing to ../lib gives
      // bin/../lib, which stays inside, while ../../lib does not.
      fs::path resolved = fs::path(name).parent_path() / (target ? target : "");
      if (!target || !*target || fs::path(target).is_absolute() || !stays_inside(resolved)) {
        return std::unexpected("the release holds a link that leads outside its folder (" + name + ")");
      }
      return {};
    }
    default:
      return std::unexpected("the release holds something other than files, folders and links (" + name + ")");
  }
}

std::string size_text(std::uint64_t bytes) {
  // Only whole units are shortened: 1.5 GiB prints as 1536 MiB, and 1000 as bytes.
  if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Counts what an unpack writes, refusing the first byte past the bound.
struct Budget {
  std::uint64_t left;
  std::uint64_t bound;
  Outcome take(std::uint64_t bytes) {
    // Comparing before subtracting keeps left from wrapping below zero; an entry that uses up
    // exactly what is left passes.
    if (bytes > left) return std::unexpected("the release unpacks to more than the " + size_text(bound) + " a release may take");
    left -= bytes;
    return {};
  }
};

Outcome unpack(std::span<const std::uint8_t> bytes, const fs::path& into, std::uint64_t max_unpacked) {
  Budget budget{max_unpacked, max_unpacked};
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return std::unexpected(std::string("the unpacker could not start"));
  // Tar is the only format enabled and gzip the only compression, so other kinds of archive fail
  // as unreadable.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // PERM applies the mode set below exactly, without the umask. NO_OVERWRITE keeps a later entry
  // from replacing a file already unpacked under the same name.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    // archive_error_string may return null, which std::string can't be built from, hence the
    // fallback here and below.
    return std::unexpected("the release can't be read: " + std::string(archive_error_string(reader.get()) ?: "unknown"));
  }
  archive_entry* entry = nullptr;
  while (true) {
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      return std::unexpected("the release can't be read: " + std::string(archive_error_string(reader.get()) ?: "unknown"));
    }
    if (auto ok = check_entry(entry); !ok) return ok;
    // Counted from the size the entry states, before anything of it is written.
    const auto declared = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (auto ok = budget.take(declared); !ok) return ok;
    // Every name was checked to stay inside above, so it can be written below the folder as an absolute
    // path (which is why the unpacker's own refusal of absolute paths is not asked for).
    std::string name = archive_entry_pathname(entry);
    archive_entry_set_pathname(entry, (into / name).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0775);  // no setuid, setgid, sticky or world-write bits
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected("the release can't be unpacked: " + std::string(archive_error_string(writer.get()) ?: name));
    }
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block;
      size_t size;
      la_int64_t offset;
      while ((rc = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        // The bound was taken from the declared size: no block may reach past it.
        if (static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0)) + size > declared) {
          return std::unexpected("the release can't be unpacked: " + name + " holds more than its stated size");
        }
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return std::unexpected("the release can't be unpacked: " + std::string(archive_error_string(writer.get()) ?: name));
        }
      }
      // The loop ends on anything but ARCHIVE_OK; only ARCHIVE_EOF means that the entry was read
      // to its end.
      if (rc != ARCHIVE_EOF) {
        return std::unexpected("the release can't be read: " + std::string(archive_error_string(reader.get()) ?: name));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return std::unexpected("the release can't be unpacked: " + std::string(archive_error_string(writer.get()) ?: name));
    }
  }
  // Closing also applies what libarchive holds back until the end, such as folder times and modes,
  // so a failure here fails the unpack.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected("the release can't be unpacked: " + std::string(archive_error_string(writer.get()) ?: ""));
  }
  return {};
}

bool sync_path(const fs::path& path, bool directory) {
  // O_NOFOLLOW refuses a link as the last step of the path, and O_DIRECTORY anything but a folder.
  // A read-only descriptor is enough for fsync.
  int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

Outcome sync_tree(const fs::path& top) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    auto status = it->symlink_status(ec);
    if (ec) break;
    // A link has no contents of its own to flush, and sync_path would fail on it; it is saved with
    // the folder that holds it.
    if (fs::is_symlink(status)) continue;
    if (!sync_path(it->path(), fs::is_directory(status))) return std::unexpected("could not write " + it->path().string());
  }
  if (ec) return std::unexpected("could not write the new version: " + ec.message());
  // The iterator visits what is below top but not top itself, whose entries need flushing too.
  if (!sync_path(top, true)) return std::unexpected("could not write " + top.string());
  return {};
}

}  // namespace

fs::path running_program() {
  std::error_code ec;
  // Linux gives the resolved path of the executable, so a program started through the current link
  // still shows its own version folder, as find_layout needs.
  auto path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : path;
}

// Works back from root/versions/<version>/<program>: for a version folder /opt/x/versions/1.2 the
// root is /opt/x and the running version "1.2". A program lying anywhere else gives nothing.
std::optional<Layout> find_layout(const fs::path& program) {
  if (program.filename() != kProgramName) return std::nullopt;
  fs::path version_dir = program.parent_path();
  fs::path versions = version_dir.parent_path();
  if (versions.filename() != "versions") return std::nullopt;
  fs::path root = versions.parent_path();
  std::error_code ec;
  // symlink_status looks at the link itself, so a current that points to nothing still counts,
  // while a real folder of that name does not.
  if (!fs::is_symlink(fs::symlink_status(root / "current", ec))) return std::nullopt;
  return Layout{root, versions, root / "current", version_dir.filename().string()};
}

Outcome install_release(const Layout& layout, std::string_view version, std::span<const std::uint8_t> archive,
                        const FailAfter& fail_after, std::uint64_t max_unpacked) {
  // Lets the caller stop the install after a chosen step; each stop goes through fail, so it
  // exercises the same clean-up as a real error.
  auto failed_after = [&](InstallStep step) { return fail_after && fail_after(step); };
  const std::string unchanged = " The current version is unchanged.";
  // A slash would lead to another folder, and a leading dot would allow "..", or a name like those
  // of the temporary folders.
  if (version.empty() || version.find('/') != std::string_view::npos || version.starts_with(".")) {
    return std::unexpected("\"" + std::string(version) + "\" can't name a version folder." + unchanged);
  }
  // Needed before random_suffix. A repeated call returns 1, not an error, so later installs in the
  // same process pass.
  if (sodium_init() < 0) return std::unexpected("the installer could not start." + unchanged);
  const fs::path target = layout.versions / std::string(version);
  // Placed inside versions so that the rename to target stays on one file system; a rename across
  // two would fail.
  const fs::path incoming = layout.versions / (".incoming-" + random_suffix());
  bool renamed = false;
  std::error_code ec;
  auto clean_up = [&] {
    std::error_code ignored;
    fs::remove_all(incoming, ignored);
    // Until the rename has succeeded, a folder at target is not this install's and may be the
    // running version, so it must stay.
    if (renamed) fs::remove_all(target, ignored);
  };
  auto fail = [&](std::string why) -> Outcome {
    clean_up();
    return std::unexpected("The update couldn't be installed: " + why + "." + unchanged);
  };

  // create_directory returns false without an error when the folder already exists; that is
  // refused too, so the unpack starts in an empty folder.
  if (!fs::create_directory(incoming, ec) || ec) return fail("could not make a folder for it (" + ec.message() + ")");
  // Creation is subject to the umask; this sets the mode whatever the umask is.
  fs::permissions(incoming, fs::perms(0755), ec);
  if (auto unpacked = unpack(archive, incoming, max_unpacked); !unpacked) return fail(unpacked.error());
  if (failed_after(InstallStep::Unpacked)) return fail("stopped after unpacking");

  struct stat program{};
  // lstat does not follow links, so a program that is itself a link is refused, as is one its
  // owner can't execute.
  if (::lstat((incoming / kProgramName).c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
      !(program.st_mode & S_IXUSR)) {
    return fail(std::string("the release has no program ") + kProgramName);
  }
  if (failed_after(InstallStep::Checked)) return fail("stopped after checking");

  // Contents must reach the disk before the folder gets its final name; otherwise a crash could
  // leave a version folder with incomplete files.
  if (auto synced = sync_tree(incoming); !synced) return fail(synced.error());
  if (failed_after(InstallStep::Synced)) return fail("stopped after writing");

  // A folder of the same version left by an earlier install that never became current.
  if (fs::exists(fs::symlink_status(target, ec)) && version != layout.running_version) fs::remove_all(target, ec);
  // The version folder appears whole or not at all. When the running version is installed again
  // its folder was kept above, so this rename onto a non-empty folder fails, and with renamed
  // still false the clean-up leaves that folder alone.
  fs::rename(incoming, target, ec);
  if (ec) return fail("could not put the new version in place (" + ec.message() + ")");
  renamed = true;
  // Flushes the new folder's name before current is made to point to it.
  sync_path(layout.versions, true);
  if (failed_after(InstallStep::Renamed)) return fail("stopped after renaming");

  const fs::path link = layout.root / (".current-" + random_suffix());
  // The target is relative to root, so the link still holds when the whole tree is moved.
  fs::create_symlink(fs::path("versions") / std::string(version), link, ec);
  if (ec) return fail("could not make the link to the new version (" + ec.message() + ")");
  if (failed_after(InstallStep::Linked)) {
    fs::remove(link, ec);
    return fail("stopped after linking");
  }
  // Renaming over the old link replaces it in one step, so current names either the old version or
  // the new one at any moment. Creating the link directly under that name would fail, because it
  // exists.
  fs::rename(link, layout.current, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(link, ignored);
    return fail("could not switch to the new version (" + ec.message() + ")");
  }
  // After the switch nothing is rolled back: the result of this flush is ignored and the install
  // counts as done.
  sync_path(layout.root, true);
  return {};
}

void remove_old_versions(const Layout& layout) {
  std::error_code ec;
  auto current = fs::read_symlink(layout.current, ec);
  std::string current_name = ec ? std::string() : current.filename().string();
  for (auto it = fs::directory_iterator(layout.versions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // After an install these two differ until the program restarts, and both are needed.
    // Everything else goes, leftover .incoming- folders included, so this must not run while an
    // install is under way.
    if (name == layout.running_version || name == current_name) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
  // Links a failed switch left beside `current`.
  for (auto it = fs::directory_iterator(layout.root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with(".current-")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace morvo::update

namespace morvo::update {

std::optional<fs::path> current_program(const fs::path& running) {
  auto layout = find_layout(running);
  if (!layout) return std::nullopt;
  // Leads through the current link and not the running version's folder, so after a switch this
  // path starts the new version.
  return layout->current / kProgramName;
}

}  // namespace morvo::update
