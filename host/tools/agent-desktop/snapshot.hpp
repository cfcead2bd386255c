#pragma once
// Reading a window into refs, and finding a ref's element again.
#include "accessible.hpp"
#include "answer.hpp"

#include <string>

namespace agent_desktop {

struct SnapshotRequest {
  std::string app;
  std::string window_id;   // empty: the app's only window
  bool interactive = false;  // only elements one can act on
  bool compact = false;      // leave out empty fields
};

Outcome<json> take_snapshot(const SnapshotRequest& request);

struct Found {
  Node node;
  unsigned pid = 0;
};

// The element a ref names, when it is still there with the role and name it had (else STALE_REF).
Outcome<Found> find_element(const std::string& ref);

}  // namespace agent_desktop
