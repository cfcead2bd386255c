#include "models/cancel_set.hpp"

namespace morvo::models {

void CancelSet::mark(const std::string& id) {
  std::lock_guard lock(mutex_);
  ids_.insert(id);
}

void CancelSet::clear(const std::string& id) {
  std::lock_guard lock(mutex_);
  ids_.erase(id);
}

bool CancelSet::contains(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

CancelSet& download_cancels() {
  // Never destroyed: downloads run on detached threads that may still look their id up while the
  // process exits.
  static CancelSet* set = new CancelSet;
  return *set;
}

}  // namespace morvo::models
