#pragma once
// The one reply a plugin call is owed. Plugins whose work can block (a disk, the network) keep the Answer
// and reply from whichever thread finishes the work; the reply joins the ordered outbox like every other
// reply, so the page sees it in the order it was given.
#include "dispatch/commands.hpp"
#include "dispatch/outbox.hpp"

#include <cstdint>
#include <memory>

namespace morvo {

class Answer {
 public:
  Answer(Outbox& outbox, std::uint64_t call);

  // The first answer counts; later ones are ignored. When the last copy goes away unanswered (a job
  // thrown away, an exception on the way) the call is answered with an error, so nothing waits for ever.
  void operator()(Result<json> outcome) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace morvo
