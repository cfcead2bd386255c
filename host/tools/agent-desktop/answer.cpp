/*
 * Turns an outcome into one line of JSON text: a null success prints only ok, and a failure's
 * details appear only when some were given.
 */
#include "answer.hpp"

namespace agent_desktop {

std::string answer_text(const Outcome<json>& outcome) {
  json answer = json::object();
  answer["ok"] = outcome.has_value();
  if (outcome) {
    if (!outcome->is_null()) answer["data"] = *outcome;
  } else {
    json error = {{"code", outcome.error().code}, {"message", outcome.error().message}};
    if (!outcome.error().details.is_null()) error["details"] = outcome.error().details;
    answer["error"] = std::move(error);
  }
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace agent_desktop
