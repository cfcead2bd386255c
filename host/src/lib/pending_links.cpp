// Placeholder until link opening lands; replaced by its real definition.
#include "lib/commands.hpp"
namespace morvo {
Result<Unit> open_url(const std::string&) { return std::unexpected("open_url is not available yet"); }
}  // namespace morvo
