// Model download plus SHA-256 verification of a large file from a loopback HTTPS server, beside
// `curl -o` followed by `openssl dgst -sha256` on the same file in the same run (and by `sha256sum`, which
// does not use the processor's SHA instructions and so flatters us); then the bytes fetched again when a
// download is killed half way and started once more.
//
//   bench/download [MiB]          (builds morvo-download-bench, then runs it; default 512 MiB)
#include "download_server.hpp"
#include "dispatch/commands.hpp"
#include "load_average.hpp"

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTarget = 1.0;
constexpr int kRounds = 3;
const char* kPath = "/bench/model/resolve/main/big.gguf";
const char* kName = "big.gguf";

class QuietApp : public morvo::HostApp {
 public:
  void emit(const std::string&, const morvo::json&) override {}
  void post_to_main(std::function<void()> fn) override { fn(); }
  fs::path app_data_dir() const override { return fs::temp_directory_path(); }
  fs::path resource_dir() const override { return fs::temp_directory_path(); }
};

// Runs a program; answers its exit status and, when asked, what it printed.
int run(const std::vector<std::string>& args, std::string* output = nullptr) {
  int out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    ::close(out[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
  }
  if (rc != 0) throw std::runtime_error("could not start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string make_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      word = x;
    }
    auto length = std::min<std::uint64_t>(size - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(length));
    EVP_DigestUpdate(ctx, block.data(), length);
    written += length;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, digest, &n);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Child mode for the kill test: one download, nothing printed.
int fetch_only(char** argv) {
  QuietApp app;
  auto done = morvo::model_download_file(app, "bench", argv[2], argv[3], kName, std::stoull(argv[4]), argv[5]);
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 6 && std::string(argv[1]) == "--fetch") return fetch_only(argv);
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 512;
  const std::uint64_t size = mib << 20;

  morvo::testing::DownloadServer server(std::string(MORVO_SOURCE_ROOT) + "/host/tests/fixtures/download_server.mjs");
  ::setenv("MORVO_MODEL_HUB_URL", server.base().c_str(), 1);
  ::setenv("MORVO_TEST_CA_FILE", server.ca_file().c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);

  char pattern[] = "/tmp/download-bench-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  const fs::path work = pattern;
  const fs::path source = work / "served.bin";
  const fs::path peer_file = work / "peer.bin";
  // The host saves model files only inside its models folder: make the work folder the development root.
  ::setenv("VURI_ROOT", work.c_str(), 1);
  const fs::path ours_dir = work / "models" / "bench";
  const std::string url = server.base() + kPath;
  const std::string digest = make_file(source, size);
  // The catalogue gives no digest; ours takes the one the hub publishes with the file.
  const nlohmann::json linked = {{"X-Linked-ETag", "\"" + digest + "\""}, {"X-Linked-Size", std::to_string(size)}};
  server.route(kPath, {{"file", source.string()}, {"headers", linked}});

  std::cout << "model download + SHA-256 of " << mib << " MiB over loopback HTTPS, " << kRounds
            << " rounds each, medians\n";
  QuietApp app;
  std::vector<double> peer_times, sha256sum_times, ours_times;
  // curl, then a digest program whose printed line holds the digest at `at`.
  auto fetch_and_digest = [&](std::vector<std::string> digest_program, std::size_t at, std::vector<double>& times) {
    auto start = Clock::now();
    if (run({"curl", "-sS", "--fail", "--cacert", server.ca_file(), "-o", peer_file.string(), url}) != 0)
      throw std::runtime_error("curl failed");
    std::string printed;
    digest_program.push_back(peer_file.string());
    if (run(digest_program, &printed) != 0 || printed.size() < at + 64 || printed.substr(at, 64) != digest)
      throw std::runtime_error(digest_program[0] + " disagrees: " + printed);
    times.push_back(seconds_since(start));
    fs::remove(peer_file);
  };
  for (int round = 0; round < kRounds; ++round) {
    auto peer = [&] {
      // With -r, openssl prints the digest first, as sha256sum does.
      fetch_and_digest({"openssl", "dgst", "-sha256", "-r"}, 0, peer_times);
      fetch_and_digest({"sha256sum"}, 0, sha256sum_times);
    };
    auto ours = [&] {
      auto start = Clock::now();
      auto done = morvo::model_download_file(app, "bench", url, ours_dir.string(), kName, size, "");
      if (!done) throw std::runtime_error("our download failed: " + done.error());
      ours_times.push_back(seconds_since(start));
      fs::remove_all(ours_dir);
    };
    if (round % 2 == 0) peer(), ours();
    else ours(), peer();
  }
  const double peer_s = median(peer_times), sum_s = median(sha256sum_times), ours_s = median(ours_times);
  const double ratio = ours_s / peer_s;
  std::printf("  curl -o + openssl dgst -sha256 : %8.3f s  (%.0f MiB/s)\n", peer_s, mib / peer_s);
  std::printf("  curl -o + sha256sum            : %8.3f s  (%.0f MiB/s)\n", sum_s, mib / sum_s);
  std::printf("  model_download_file            : %8.3f s  (%.0f MiB/s)\n", ours_s, mib / ours_s);
  const std::string load = morvo::bench::load_average();
  std::printf("  ratio ours/(curl + openssl)    : %8.3f   (target <= %.1f) %s (%s)\n", ratio, kTarget,
              ratio <= kTarget ? "ok" : "OVER TARGET", load.c_str());
  std::printf("  ratio ours/(curl + sha256sum)  : %8.3f   (%s)\n", ours_s / sum_s, load.c_str());

  // Killed half way, then started again: only what never reached the partial file is fetched twice.
  server.reset();
  // Pieces small and slow enough that the partial file is seen past half way, well before the download ends,
  // at any size and on a loaded machine: the second half takes at least 200 ms.
  const std::uint64_t piece = std::clamp<std::uint64_t>(size / 16, 4096, 1 << 20);
  const std::uint64_t pause_ms = std::max<std::uint64_t>(2, 400 / std::max<std::uint64_t>(1, size / piece));
  server.route(kPath, {{"file", source.string()}, {"chunk", piece}, {"delayMs", pause_ms}, {"headers", linked}});
  const fs::path part = ours_dir / (std::string(kName) + ".part");
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<char*> child_argv;
  std::vector<std::string> child_args = {self, "--fetch", url, ours_dir.string(), std::to_string(size), ""};
  for (auto& a : child_args) child_argv.push_back(a.data());
  child_argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, child_argv.data(), environ) != 0)
    throw std::runtime_error("could not start the child download");
  int status = 0;
  for (;;) {
    std::error_code ec;
    auto held = fs::file_size(part, ec);
    if (!ec && held >= size / 2) break;
    // A child that ended on its own was never stopped half way: say so rather than wait for ever.
    if (::waitpid(child, &status, WNOHANG) == child) throw std::runtime_error("the child download ended before it was half way");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  const std::uint64_t kept = fs::file_size(part);
  server.route(kPath, {{"file", source.string()}, {"headers", linked}});
  auto resumed = morvo::model_download_file(app, "bench", url, ours_dir.string(), kName, size, "");
  if (!resumed) throw std::runtime_error("resume failed: " + resumed.error());
  auto requests = server.requests();
  std::uint64_t sent = 0;
  for (const auto& r : requests) sent += r["sent"].get<std::uint64_t>();
  const std::uint64_t again = sent > size ? sent - size : 0;
  std::printf("after a kill at half way: the partial file kept %.1f MiB, the next download asked for \"%s\"\n",
              kept / 1048576.0, requests.size() > 1 && requests[1]["range"].is_string()
                                    ? requests[1]["range"].get<std::string>().c_str()
                                    : "the whole file");
  std::printf("  bytes fetched again : %llu (%.2f%% of the file; a restart without resume: %.1f MiB)\n",
              static_cast<unsigned long long>(again), 100.0 * again / size, kept / 1048576.0);

  fs::remove_all(work);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "download bench: " << e.what() << "\n";
  return 1;
}
