#pragma once
// One command line of an agent program: located afresh, run with a time limit, its answer decoded.
#include "agents/find_binary.hpp"
#include "dispatch/commands.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::agents {

inline constexpr std::string_view kBrowserAgent = "agent-browser";
inline constexpr std::string_view kDesktopAgent = "agent-desktop";
inline constexpr std::size_t kAnswerCharacters = 60000;

// ok: the program exited with status 0. text: its standard output, else its error output, trimmed and cut.
struct RunText {
  bool ok = false;
  std::string text;
};

struct RunSettings {
  SearchPlaces places = default_search_places();
  std::chrono::milliseconds time_limit{60000};
  // Given to the program on its standard input; without it the input is the null device.
  std::optional<std::string> input;
};

// The sentence that tells how to install a missing program.
std::string not_installed(std::string_view name);

// The answer text from the two outputs as read (bytes).
std::string answer_text(std::string_view output, std::string_view error_output);

Result<RunText> run(std::string_view name, const std::vector<std::string>& args, const RunSettings& settings);

}  // namespace morvo::agents
