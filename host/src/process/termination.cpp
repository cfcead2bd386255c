#include "process/termination.hpp"

#include "process/child_groups.hpp"
#include "process/helper_descendants.hpp"
#include "process/kept_groups.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace morvo::process {

namespace {

int wake_write = -1;

// Only what is safe in a signal handler: the signal's number goes to a thread that may take locks.
void note_signal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)::write(wake_write, &number, 1);
  errno = saved;
}

[[noreturn]] void end_by(int signal) {
  end_all_groups();
  end_kept_groups(std::chrono::seconds(2));
  end_helper_descendants(std::chrono::seconds(2));
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  // Sent to this thread, which lets it through: its default action ends the whole process.
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

void end_children_on_termination() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  wake_write = ends[1];
  try {
    std::thread([read_end = ends[0]] {
      for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(read_end, &number, 1);
        if (n == 1) end_by(number);
        if (n == 0 || (n < 0 && errno != EINTR)) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    ::close(ends[0]);
    ::close(ends[1]);
    wake_write = -1;
    return;
  }
  struct sigaction action{};
  action.sa_handler = note_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT}) {
    // A signal the host was started with ignored (a background job of a shell) stays ignored.
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace morvo::process
