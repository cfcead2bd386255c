// open_url: hands an https address to the desktop's link opener (and, in a build against the loopback cloud
// stand-in, an address on exactly that origin, where its sign-in and link pages are).
#include "dispatch/commands.hpp"
#include "process/process_runner.hpp"

#include <cstdio>

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace morvo {

namespace {

bool on_loopback_stand_in(const std::string& url) {
  const std::string origin = MORVO_LOOPBACK_LINK_ORIGIN;
  return !origin.empty() && url.starts_with(origin + "/");
}

}  // namespace

Result<Unit> open_url(const std::string& url) {
  if (!url.starts_with("https://") && !on_loopback_stand_in(url)) {
    return std::unexpected("only https links can be opened");
  }
  process::SpawnOptions options;
  options.input = process::Stream::inherit;
  options.output = process::Stream::inherit;
  options.error = process::Stream::inherit;
  // The browser the opener starts is the user's and must outlive us.
  options.ends_with_host = false;
  // The address is the one and only argument: never parsed by a shell, never taken for an option.
  auto started = process::spawn({"xdg-open", url}, options);
  if (!started) {
    // The page shows its own short text; the console gets the cause (the address stays out of it).
    std::fprintf(stderr, "Morvo AI: no browser could be started to open a link: xdg-open: %s\n", started.error().c_str());
    return std::unexpected(started.error());
  }
  // The opener is not waited for, but it is reaped so that no zombie is left behind, and a failure it ends
  // with (3: no way to open the address, 4: the browser failed) is named in the console.
  const pid_t pid = started->pid;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return;
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "Morvo AI: no browser opened a link (is a default browser set for xdg-open?): xdg-open ended with %d\n",
                     WEXITSTATUS(status));
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child stays a zombie until the host ends, which is harmless.
  }
  return Unit{};
}

}  // namespace morvo
