#pragma once
// The bounded runner: feeds a child's standard input and drains its output while it runs, so neither side
// can stall on a full pipe, and kills the child's group when it is overdue, and by default when the child
// ends, so nothing it started outlives its answer.
#include "process/spawn.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace morvo::process {

struct RunRequest {
  std::vector<std::string> argv;
  // Written whole to the child's standard input, which is then closed; without it the input is the null
  // device.
  std::optional<std::string> input;
  // Zero: no limit.
  std::chrono::milliseconds time_limit{0};
  // How often the child's exit is checked at the latest.
  std::chrono::milliseconds poll_interval{40};
  // Per stream; what a child writes beyond it is read and dropped.
  std::size_t output_limit = std::size_t{64} << 20;
  bool search_path = true;
  // An upper bound on the child's address space (see SpawnOptions).
  std::optional<rlim_t> address_space_limit;
  // Kills whatever is left in the child's group once the child has ended. Off only for a program that
  // starts something meant to outlive it (the browser agent's session, closed at shut-down).
  bool end_group_at_exit = true;
};

struct RunOutcome {
  enum class Ending {
    exited,       // exit_code holds the status
    signaled,     // term_signal holds the signal
    timed_out,    // killed and reaped after the time limit
    wait_failed,  // asking for the child's status failed (wait_error); killed and reaped
  };
  Ending ending = Ending::exited;
  int exit_code = 0;
  int term_signal = 0;
  std::string wait_error;
  std::string output;
  std::string error_output;
  bool output_truncated = false;
  bool error_output_truncated = false;
  // Why the input could not be written whole (for example the child closed it early).
  std::optional<std::string> input_error;
  // A failed read of standard output or standard error.
  std::optional<std::string> output_read_error;
  std::optional<std::string> error_read_error;

  bool succeeded() const { return ending == Ending::exited && exit_code == 0; }
};

// Runs a child to its end with stdout and stderr piped. Fails only when the child cannot be started (the
// system's text). Output still held by a grandchild after the child has ended is not waited for; an overdue
// child is killed with its whole group, and an ended one has its group killed unless asked not to.
std::expected<RunOutcome, std::string> run(const RunRequest& request);

}  // namespace morvo::process
