#pragma once
// The running local servers, by name. One mutex guards the map; C++ mutexes don't poison, so the guard
// marks the map poisoned when a holder leaves by an exception, and later users refuse to touch it.
#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>

namespace morvo {

class Sidecars {
 public:
  // Sends the kill signal to every child held. Entries stay and nobody is reaped (the process is about to
  // end). Nothing is killed when the lock is poisoned.
  void kill_all();

  // Implementation details shared with the sidecar commands.
  std::mutex mutex;
  bool poisoned = false;
  std::map<std::string, pid_t> children;
};

}  // namespace morvo
