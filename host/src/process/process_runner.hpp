#pragma once
// Child processes of the host. Programs are started without a shell, from an argument list, and inherit
// no descriptor but the three standard streams. The bounded runner feeds a child's standard input and
// drains its output while it runs, so neither side can stall on a full pipe, and kills it when overdue.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace morvo::process {

// The system's description of an error number, in the form the page shows: "No such file or directory
// (os error 2)".
std::string system_error_text(int error_number);

// Ignores SIGPIPE for the whole process (a child that closes its input early must not end the host).
// Children started here get the default disposition back. Safe to call any number of times.
void ignore_sigpipe();

enum class Stream {
  null_device,  // /dev/null
  inherit,      // the host's own descriptor
  pipe,         // a pipe whose other end the caller gets
};

struct SpawnOptions {
  Stream input = Stream::null_device;
  Stream output = Stream::null_device;
  Stream error = Stream::null_device;
  // A program name without "/" is looked up in the host's PATH, as a shell would.
  bool search_path = true;
};

// A started child. Pipe ends are close-on-exec and non-blocking; -1 where no pipe was asked for. The
// caller owns the descriptors and must reap the child.
struct Spawned {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts argv[0] with argv. The error is the system's text for why it could not be started.
std::expected<Spawned, std::string> spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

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
// system's text). Output still held by a grandchild after the child has ended is not waited for.
std::expected<RunOutcome, std::string> run(const RunRequest& request);

}  // namespace morvo::process
