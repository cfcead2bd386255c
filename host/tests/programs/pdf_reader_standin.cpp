// Stands in for the PDF reader in the host's pdf_text tests. The behaviour is the program's own name (tests
// link it under several names), so concurrent tests never share a setting:
//   reader-good       reads all input, answers the JSON string "<bytes> bytes, sum <n>: \"q\" \\ é"
//   reader-slow       the same after 300 ms
//   reader-password   reads all input, reports a locked PDF on stderr, exits 1
//   reader-broken     reads all input, reports an unreadable PDF on stderr, exits 1
//   reader-crash      reads all input, ends by SIGSEGV
//   reader-badjson    reads all input, prints text that is not JSON
//   reader-object     reads all input, prints a JSON object instead of a string
//   reader-hang       reads nothing and never ends
//   reader-early      exits at once with "" without reading its input
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string read_all() {
  std::string text;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = ::read(0, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

int main(int, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  const std::string mode = slash ? slash + 1 : argv[0];
  if (mode == "reader-hang") {
    for (;;) ::pause();
  }
  if (mode == "reader-early") {
    std::printf("\"\"\n");
    return 0;
  }
  const std::string input = read_all();
  if (mode == "reader-good" || mode == "reader-slow") {
    if (mode == "reader-slow") ::usleep(300 * 1000);
    std::uint64_t sum = 0;
    for (unsigned char c : input) sum += c;
    std::printf("\"%zu bytes, sum %llu: \\\"q\\\" \\\\ \xC3\xA9\"\n", input.size(), static_cast<unsigned long long>(sum));
    return 0;
  }
  if (mode == "reader-password") {
    std::fprintf(stderr, "execution error: Error: This PDF is password-protected. (-2700)\n");
    return 1;
  }
  if (mode == "reader-broken") {
    std::fprintf(stderr, "execution error: Error: This PDF couldn't be opened. (-2700)\n");
    return 1;
  }
  if (mode == "reader-crash") ::raise(SIGSEGV);
  if (mode == "reader-badjson") {
    std::printf("plain words\n");
    return 0;
  }
  if (mode == "reader-object") {
    std::printf("{\"text\": \"x\"}\n");
    return 0;
  }
  return 3;
}
