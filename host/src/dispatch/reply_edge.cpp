/*
 * Calls the work at once on the caller's thread and turns a throw into an error Result for the
 * caller.
 */
#include "dispatch/reply_edge.hpp"

#include <exception>

namespace morvo {

Result<json> guarded(std::string_view name, const std::function<Result<json>()>& work) {
  try {
    return work();
  } catch (const std::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  } catch (...) {
    return std::unexpected(std::string(name) + " failed with an unknown error");
  }
}

}  // namespace morvo
