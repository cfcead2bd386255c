// Placeholder until the speech bridge lands.
#include "dispatch/commands.hpp"
namespace morvo {
Result<Unit> speech_start(HostApp&, const std::string&, const std::string&, std::shared_ptr<Channel>) {
  return std::unexpected("speech_start is not available yet");
}
Result<Unit> speech_control(HostApp&, const std::string&, const std::string&, const std::string&) {
  return std::unexpected("speech_control is not available yet");
}
}  // namespace morvo
