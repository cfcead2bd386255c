// The machine's load beside a figure, as the TypeScript benches print it: a bench run on a busy machine
// measures the machine as much as the program, so every printed figure carries the load it was measured under.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace morvo::bench {

/** "load 1/5/15 min 3.1 2.8 2.5 on a machine of 8 cores" at the moment it is called. */
inline std::string load_average() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) != 3) return "load unknown";
  char text[96];
  std::snprintf(text, sizeof text, "load 1/5/15 min %.1f %.1f %.1f on a machine of %u cores", load[0], load[1], load[2],
                std::thread::hardware_concurrency());
  return text;
}

}  // namespace morvo::bench
