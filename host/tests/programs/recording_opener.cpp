// Stands in for the desktop's link opener: appends its arguments (after the program name) as one JSON
// array line to $MORVO_OPENER_RECORD, then exits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* record = std::getenv("MORVO_OPENER_RECORD");
  if (!record) return 3;
  const nlohmann::json args = std::vector<std::string>(argv + 1, argv + argc);
  std::ofstream(record, std::ios::app) << args.dump() << "\n";
  return 0;
}
