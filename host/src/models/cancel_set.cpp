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
  static CancelSet set;
  return set;
}

}  // namespace morvo::models
