// A file that stands in for the keychain where a setting asks for it (tests, several instances side by
// side): one JSON object from name to value, readable by the owner only. Every change rewrites the whole
// file under a lock and renames it into place, so a reader sees the old items or the new ones, and two
// writers in different processes cannot lose each other's items.
#include "keychain/secrets.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace morvo::secrets {
namespace {

namespace fs = std::filesystem;

// Error 13 on /a/s.lock reads "cannot lock the secret store /a/s.lock: Permission denied (os error
// 13)".
std::string os_error(const std::string& what, const fs::path& path, int error_number) {
  return what + " " + path.string() + ": " + std::strerror(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

// Owns one descriptor and closes it at the end of the scope; a negative number means none. After
// release the caller must close it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Keeps no items in memory: get and set both read the file afresh, so another process's changes
// are seen. get takes no lock, since a writer swaps in a complete file by rename.
class FileStore final : public SecretStore {
 public:
  explicit FileStore(fs::path file) : file_(std::move(file)) {}

  Result<std::optional<std::string>> get(const std::string& name) override {
    auto items = read();
    if (!items) return std::unexpected(items.error());
    auto found = items->find(name);
    if (found == items->end()) return std::optional<std::string>{};
    return found->get<std::string>();
  }

  Result<Unit> set(const std::string& name, const std::string& value) override {
    if (auto made = make_parent(); !made) return made;
    // The lock needs a file of its own: replace puts a new file in the store's place, and a lock
    // on the old one would not hold back a writer that opened the new one.
    const fs::path lock_path = file_.string() + ".lock";
    // Held until set returns, when closing it drops the lock. Each call opens the file itself, so
    // threads of one process exclude each other too.
    Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return std::unexpected(os_error("cannot open the lock of the secret store", lock_path, errno));
    while (::flock(lock.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(os_error("cannot lock the secret store", lock_path, errno));
    }
    // Read under the lock; from an earlier read, this write could drop an item another writer had
    // just added.
    auto items = read();
    if (!items) return std::unexpected(items.error());
    (*items)[name] = value;
    std::string text;
    try {
      // dump throws on text that is not UTF-8. Nothing has been written yet, so the stored items
      // stay as they were.
      text = items->dump(2) + "\n";
    } catch (const json::exception&) {
      return std::unexpected("the secret store keeps text only, and this value is not valid UTF-8");
    }
    return replace(text);
  }

 private:
  Result<Unit> make_parent() const {
    const fs::path parent = file_.parent_path();
    // A bare file name has no parent and lands in the current folder, so there is nothing to
    // create.
    if (parent.empty()) return Unit{};
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return std::unexpected(os_error("cannot create the folder of the secret store", parent, error.value()));
    return Unit{};
  }

  // The items, or none at all when the file does not exist yet.
  Result<json> read() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
      const int error_number = errno;
      if (error_number == ENOENT) return json::object();
      return std::unexpected(os_error("cannot read the secret store", file_, error_number));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(os_error("cannot read the secret store", file_, errno));
    // With exceptions turned off, bad JSON comes back as a discarded value. An empty file counts
    // as bad too, so set refuses to overwrite it.
    json items = json::parse(text.str(), nullptr, false);
    if (items.is_discarded() || !items.is_object()) {
      return std::unexpected("the secret store " + file_.string() + " is not a JSON object; it was left as it is");
    }
    // Lets get convert an item to a string without a type error. One value that is not text fails
    // the read for every name.
    for (const auto& [key, item] : items.items()) {
      if (!item.is_string()) {
        return std::unexpected("the secret store " + file_.string() + " holds a value that is not text under \"" +
                               key + "\"; it was left as it is");
      }
    }
    return items;
  }

  Result<Unit> replace(const std::string& text) const {
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart and the counter keeps threads apart, as in
    // "s.json.tmp-41-0". Sharing the store's folder lets rename replace it in one step.
    const fs::path temporary = file_.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) return std::unexpected(os_error("cannot write the secret store", temporary, errno));
    // Takes the error number as an argument because close and unlink may change errno.
    auto fail = [&](int error_number) -> Result<Unit> {
      ::close(out.release());
      ::unlink(temporary.c_str());
      return std::unexpected(os_error("cannot write the secret store", temporary, error_number));
    };
    // The umask can take bits away from the mode given to open; this sets exactly 0600.
    if (::fchmod(out.get(), 0600) != 0) return fail(errno);
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(out.get(), text.data() + written, text.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      // A write may take part of the text: after 4 of 10 bytes, the next starts at offset 4 with 6
      // left.
      written += static_cast<std::size_t>(n);
    }
    // The bytes must reach the disk before the rename, or a crash could leave the store's name on
    // an incomplete file.
    if (::fsync(out.get()) != 0) return fail(errno);
    // Released first, so the destructor does not close the same number again, even when close
    // fails.
    if (::close(out.release()) != 0) {
      const int error_number = errno;
      ::unlink(temporary.c_str());
      return std::unexpected(os_error("cannot write the secret store", temporary, error_number));
    }
    // Up to here the old store is untouched, and a failed rename leaves it in place.
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
      const int error_number = errno;
      ::unlink(temporary.c_str());
      return std::unexpected(os_error("cannot replace the secret store", file_, error_number));
    }
    return Unit{};
  }

  fs::path file_;
};

}  // namespace

std::unique_ptr<SecretStore> make_file_store(std::filesystem::path file) {
  return std::make_unique<FileStore>(std::move(file));
}

}  // namespace morvo::secrets
