#pragma once
// A long-running child (a local server) that is reaped the moment it ends, by a thread of its own, so the
// process table keeps no zombie of it; its whole group ends with it, and with the host.
#include "process/spawn.hpp"

#include <memory>
#include <optional>
#include <string>

namespace morvo::process {

class WatchedChild {
 public:
  // Starts the child with the null device as its standard streams; its group ends with the host even when
  // the host is killed outright. The error is the system's text. With `keep_last_output`, what the child
  // writes to its output and error goes to pipes instead, read as it comes, of which the last few lines are
  // kept to tell why it ended.
  static std::expected<std::unique_ptr<WatchedChild>, std::string> start(const std::vector<std::string>& argv,
                                                                          bool keep_last_output = false);
  ~WatchedChild();  // ends the child and its group
  WatchedChild(const WatchedChild&) = delete;
  WatchedChild& operator=(const WatchedChild&) = delete;

  pid_t pid() const { return pid_; }

  // Nothing while the child runs. Once it has ended by itself: how it ended ("exit code N" or "signal N"),
  // then the last lines it wrote when they were kept.
  std::optional<std::string> ended() const;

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
