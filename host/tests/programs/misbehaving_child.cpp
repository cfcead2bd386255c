// A child for process tests. The first argument picks a behaviour:
//   describe            print {"fds":[...],"stdio":[...],"sigpipe":"default"|"ignored","group_leader":bool,
//                       "death_signal":N,"address_space":N|null,"core":N|null} on stdout (null: no limit)
//   report [args...]    print noise on stdout and stderr, write the describe record plus argv to
//                       $MORVO_CHILD_REPORT_DIR/<pid>.json, then wait to be killed
//   family              like a server that starts a helper: fork a grandchild that holds stdout and stderr,
//                       write {"pid","grandchild"} to $MORVO_CHILD_REPORT_DIR/<pid>.json, wait to be killed
//   family-exit         the same, then exit at once, leaving the grandchild behind
//   deaf-family-exit    family-exit with a grandchild that ignores SIGTERM
//   echo                copy stdin to stdout
//   flood BYTES         write BYTES to stdout and BYTES to stderr, interleaved
//   sleep MS            sleep, then exit 0
//   exit CODE TEXT      write TEXT to stderr and exit with CODE
//   early-exit          exit 0 without reading stdin
//   grandchild          leave a grandchild holding stdout and stderr for 20 s, print "parent done", exit
//   kill-self           end by SIGTERM
//   deaf-daemon TAG     start a daemon as such programs do (fork, setsid, fork again, the middle one exits),
//                       one that ignores SIGTERM; write {"pid","grandchild","tag"} and exit once it runs
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::exit(99);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

nlohmann::json describe() {
  nlohmann::json record;
  std::vector<int> fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
  }
  std::sort(fds.begin(), fds.end());
  record["fds"] = fds;
  record["stdio"] = nlohmann::json::array();
  for (int fd = 0; fd < 3; ++fd) {
    char target[512] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    record["stdio"].push_back(n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string());
  }
  struct sigaction action{};
  ::sigaction(SIGPIPE, nullptr, &action);
  record["sigpipe"] = action.sa_handler == SIG_IGN ? "ignored" : "default";
  record["group_leader"] = ::getpgrp() == ::getpid();
  int death_signal = 0;
  ::prctl(PR_GET_PDEATHSIG, &death_signal, 0, 0, 0);
  record["death_signal"] = death_signal;
  for (auto [name, resource] : {std::pair{"address_space", RLIMIT_AS}, std::pair{"core", RLIMIT_CORE}}) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    record[name] = limit.rlim_cur == RLIM_INFINITY ? nlohmann::json(nullptr) : nlohmann::json(limit.rlim_cur);
  }
  return record;
}

// Writes the record where the test looks for it, whole or not at all.
void write_report(const nlohmann::json& record) {
  const char* dir = std::getenv("MORVO_CHILD_REPORT_DIR");
  if (!dir) return;
  const std::string path = std::string(dir) + "/" + std::to_string(::getpid()) + ".json";
  {
    std::ofstream(path + ".tmp") << record.dump();
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "describe") {
    std::printf("%s\n", describe().dump().c_str());
    return 0;
  }
  if (mode == "report") {
    write_all(1, "NOISE-ON-STDOUT\n", 16);
    write_all(2, "NOISE-ON-STDERR\n", 16);
    nlohmann::json record = describe();
    record["argv"] = std::vector<std::string>(argv, argv + argc);
    const char* cors = std::getenv("LLAMA_ARG_CORS_ORIGINS");
    record["cors_origins"] = cors ? nlohmann::json(cors) : nlohmann::json();
    write_report(record);
    for (;;) ::pause();
  }
  if (mode == "echo") {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) return n == 0 ? 0 : 1;
      write_all(1, buffer, static_cast<std::size_t>(n));
    }
  }
  if (mode == "flood" && argc > 2) {
    std::size_t left = std::stoull(argv[2]);
    const std::string chunk(4096, 'x');
    while (left > 0) {
      const std::size_t n = std::min(left, chunk.size());
      write_all(1, chunk.data(), n);
      write_all(2, chunk.data(), n);
      left -= n;
    }
    return 0;
  }
  if (mode == "sleep" && argc > 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(argv[2])));
    return 0;
  }
  if (mode == "exit" && argc > 3) {
    write_all(2, argv[3], std::char_traits<char>::length(argv[3]));
    return std::atoi(argv[2]);
  }
  if (mode == "early-exit") return 0;
  if (mode == "grandchild") {
    if (::fork() == 0) {
      ::sleep(20);
      _exit(0);
    }
    write_all(1, "parent done", 11);
    return 0;
  }
  if (mode == "family" || mode == "family-exit" || mode == "deaf-family-exit") {
    if (mode == "deaf-family-exit") ::signal(SIGTERM, SIG_IGN);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      for (;;) ::pause();
    }
    write_report({{"pid", ::getpid()}, {"grandchild", grandchild}});
    if (mode != "family") return 0;
    for (;;) ::pause();
  }
  if (mode == "deaf-daemon" && argc > 2) {
    int ends[2];
    if (::pipe(ends) != 0) return 1;
    const pid_t middle = ::fork();
    if (middle == 0) {
      ::setsid();
      ::signal(SIGTERM, SIG_IGN);
      const pid_t daemon = ::fork();
      if (daemon == 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        for (;;) ::pause();
      }
      write_all(ends[1], reinterpret_cast<const char*>(&daemon), sizeof daemon);
      _exit(0);
    }
    ::close(ends[1]);
    pid_t daemon = -1;
    if (::read(ends[0], &daemon, sizeof daemon) != sizeof daemon) return 1;
    ::waitpid(middle, nullptr, 0);
    write_report({{"pid", ::getpid()}, {"grandchild", daemon}, {"tag", argv[2]}});
    return 0;
  }
  if (mode == "kill-self") {
    ::kill(::getpid(), SIGTERM);
    ::pause();
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
