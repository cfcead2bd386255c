// Placeholder until PDF text extraction lands.
#include "lib/commands.hpp"
namespace morvo {
Result<std::string> pdf_text(const std::string&) { return std::unexpected("pdf_text is not available yet"); }
}  // namespace morvo
