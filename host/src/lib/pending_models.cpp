// Placeholder until the local-server and model-file commands land. The infallible ones throw, which the
// dispatcher's edge turns into an error reply.
#include "lib/commands.hpp"
#include <stdexcept>
namespace morvo {
std::pair<std::string, std::string> default_dirs(HostApp&) {
  throw std::runtime_error("default_dirs is not available yet");
}
Result<Unit> stop_sidecar(Sidecars&, const std::string&) {
  return std::unexpected("stop_sidecar is not available yet");
}
Result<std::uint32_t> start_sidecar(Sidecars&, const std::string&, const std::string&,
                                    const std::vector<std::string>&) {
  return std::unexpected("start_sidecar is not available yet");
}
std::uint64_t system_memory_gb() { throw std::runtime_error("system_memory_gb is not available yet"); }
std::vector<bool> model_files_present(const std::string&, const std::vector<FileCheck>&) {
  throw std::runtime_error("model_files_present is not available yet");
}
}  // namespace morvo
