#pragma once
// Download ids the page asked to stop. A running transfer looks its own id up before each piece of body
// it stores; the mark stays until the next download with that id begins.
#include <mutex>
#include <set>
#include <string>

namespace morvo::models {

class CancelSet {
 public:
  void mark(const std::string& id);
  void clear(const std::string& id);
  bool contains(const std::string& id) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

// The one set shared by every download of the process.
CancelSet& download_cancels();

}  // namespace morvo::models
