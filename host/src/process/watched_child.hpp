#pragma once
// A long-running child (a local server) that is reaped the moment it ends, by a thread of its own, so the
// process table keeps no zombie of it; its whole group ends with it, and with the host.
#include "process/spawn.hpp"

#include <memory>

namespace morvo::process {

class WatchedChild {
 public:
  // Starts the child with the null device as its standard streams; its group ends with the host even when
  // the host is killed outright. The error is the system's text.
  static std::expected<std::unique_ptr<WatchedChild>, std::string> start(const std::vector<std::string>& argv);
  ~WatchedChild();  // ends the child and its group
  WatchedChild(const WatchedChild&) = delete;
  WatchedChild& operator=(const WatchedChild&) = delete;

  pid_t pid() const { return pid_; }

  // Kills the group, unless the child was reaped already; does not wait.
  void kill();
  // Kills the group and waits until the child has been reaped.
  void stop();

 private:
  struct State;
  WatchedChild(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}

  pid_t pid_;
  std::shared_ptr<State> state_;
};

}  // namespace morvo::process
