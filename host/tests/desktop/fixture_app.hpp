/*
 * Runs the fixture program as a child process and lets a test wait for what it prints. The
 * constructor spawns it with its standard output on a pipe, and a reader thread splits that output
 * into lines. The thread and the test share the list of lines under one mutex, and each new line
 * wakes a waiting test. The destructor ends the child first, which closes the pipe and lets the
 * thread finish.
 */
#pragma once
// The GTK fixture app as a child of the test: started with its own name, its printed lines collected, ended
// with the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace morvo::testing {

class FixtureApp {
 public:
  FixtureApp(const std::string& name, int windows = 1) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    // Has to outlive the spawn call, since argv holds only pointers.
    const std::string count = std::to_string(windows);
    std::vector<const char*> argv = {MORVO_DESKTOP_FIXTURE, "--app-name", name.c_str(), "--windows", count.c_str(), nullptr};
    const int spawned = posix_spawn(&pid_, MORVO_DESKTOP_FIXTURE, &actions, nullptr, const_cast<char**>(argv.data()),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    // The parent has closed its copy of the write end by now; if it stayed open, the reader would
    // never see the end of the output and the destructor's join would hang.
    if (spawned != 0) throw std::runtime_error("the fixture app did not start");
    reader_ = std::thread([this, fd = pipe_ends[0]] { read_lines(fd); });
  }

  ~FixtureApp() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    reader_.join();
  }

  pid_t pid() const { return pid_; }

  // Waits (generously: the machine may be loaded) for a printed line equal to `line`.
  bool printed(const std::string& line, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    // Lines collected earlier count too, so a line printed before this call is found at once.
    return changed_.wait_for(lock, bound, [&] {
      for (const auto& seen : lines_) {
        if (seen == line) return true;
      }
      return false;
    });
  }

  // Gives a copy, which stays as it was while the reader goes on adding lines.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // A read may end in the middle of a line, so the rest waits in pending: "label Cl" and then
  // "icked 1\n" become one line. Text without a final newline is dropped.
  void read_lines(int fd) {
    std::string pending;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        changed_.notify_all();
      }
    }
    ::close(fd);
  }

  pid_t pid_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace morvo::testing
