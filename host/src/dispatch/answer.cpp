/*
 * Gives each call a single reply. Copies of an Answer share one State, whose atomic exchange lets
 * only the first answer through; its destructor sends an error if none came. The outbox is held by
 * reference and must outlive every copy.
 */
#include "dispatch/answer.hpp"

#include <atomic>

namespace morvo {

struct Answer::State {
  Outbox& outbox;
  std::uint64_t call;
  std::atomic<bool> done{false};

  State(Outbox& box, std::uint64_t id) : outbox(box), call(id) {}
  ~State() {
    if (!done.exchange(true)) outbox.push(Reply{call, false, json("the call ended without an answer")});
  }
};

Answer::Answer(Outbox& outbox, std::uint64_t call) : state_(std::make_shared<State>(outbox, call)) {}

void Answer::operator()(Result<json> outcome) const {
  if (state_->done.exchange(true)) return;
  if (outcome) {
    state_->outbox.push(Reply{state_->call, true, std::move(*outcome)});
  } else {
    state_->outbox.push(Reply{state_->call, false, json(std::move(outcome.error()))});
  }
}

bool Answer::answered() const { return state_->done.load(); }

}  // namespace morvo
