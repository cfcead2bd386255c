#pragma once
// Starting child processes. Programs are started without a shell, from an argument list, and inherit no
// descriptor but the three standard streams. Each child leads a process group of its own, so that whatever
// it starts in turn can be ended with it.
#include <sys/resource.h>
#include <sys/types.h>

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
  // The child is killed when the host ends, however it ends, and its group is ended when the host is asked
  // to terminate. Its group is then listed with the child groups (child_groups.hpp) until the caller
  // releases it, which the caller must do before it reaps the child. The kernel ties the death signal to
  // the thread that starts the child: start such children from a thread that outlives them.
  bool ends_with_host = true;
  // Also puts a watcher process of ours into the child's group that ends the whole group, grandchildren
  // included, as soon as the host is gone, even when the host was killed outright.
  bool group_ends_with_host = false;
  // An upper bound on the child's address space, in bytes. A child that reaches it fails its allocations;
  // it leaves no core file behind.
  std::optional<rlim_t> address_space_limit;
};

// A started child. Pipe ends are close-on-exec and non-blocking; -1 where no pipe was asked for. The
// caller owns the descriptors and must reap the child, through reap_leader when it ends with the host.
struct Spawned {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts argv[0] with argv. The error is the system's text for why it could not be started.
std::expected<Spawned, std::string> spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

}  // namespace morvo::process
