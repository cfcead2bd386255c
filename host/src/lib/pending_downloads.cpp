// Placeholder until model downloads land.
#include "lib/commands.hpp"
#include <stdexcept>
namespace morvo {
// Fails through the returned Result whatever the arguments, so callers see an ordinary error.
Result<Unit> model_download_file(HostApp&, const std::string&, const std::string&, const std::string&,
                                 const std::string&, std::uint64_t, const std::string&) {
  return std::unexpected("model_download_file is not available yet");
}
// A void return has no Result to carry the failure, so it throws instead.
void model_download_cancel(const std::string&) {
  throw std::runtime_error("model_download_cancel is not available yet");
}
}  // namespace morvo
