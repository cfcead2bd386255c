#pragma once
// The running local servers, by name. One mutex guards the map; C++ mutexes don't poison, so the lock
// marks the map poisoned when its holder leaves by an exception, and later users refuse to touch it.
#include "process/watched_child.hpp"

#include <exception>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace morvo {

// The origin the local chat server lets read its answers: the page's origin without its trailing "/".
std::string local_server_cors_origin(std::string_view page_origin);

// Puts LLAMA_ARG_CORS_ORIGINS naming the page's origin into this process's environment, which the servers it
// starts inherit. Without it the chat server echoes any Origin with credentials allowed, so any site open in
// the user's browser could use the local model and read what it answers.
void limit_local_server_to_page(std::string_view page_origin);

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

class Sidecars {
 public:
  // Holds the mutex for its lifetime and gives access to the children. Left by an exception, it marks the
  // map poisoned.
  class Lock {
   public:
    explicit Lock(Sidecars& owner)
        : owner_(&owner), guard_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& other) noexcept
        : owner_(other.owner_), guard_(std::move(other.guard_)), exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (guard_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    std::map<std::string, std::unique_ptr<process::WatchedChild>>& children() { return owner_->children_; }

   private:
    Sidecars* owner_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_;
  };

  // The lock, or the poisoned-lock text.
  std::expected<Lock, std::string> lock();

  // Sends the kill signal to every child held, and to what each started. Entries stay and nobody is waited
  // for (the process is about to end). Nothing is killed when the lock is poisoned.
  void kill_all();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, std::unique_ptr<process::WatchedChild>> children_;
};

}  // namespace morvo
