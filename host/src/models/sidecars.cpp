// start_sidecar and stop_sidecar: the local chat and image servers as children of the host.
#include "dispatch/commands.hpp"
#include "process/process_runner.hpp"
#include "models/sidecars.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace morvo {

std::string local_server_cors_origin(std::string_view page_origin) {
  while (page_origin.ends_with('/')) page_origin.remove_suffix(1);
  return std::string(page_origin);
}

void limit_local_server_to_page(std::string_view page_origin) {
  ::setenv("LLAMA_ARG_CORS_ORIGINS", local_server_cors_origin(page_origin).c_str(), 1);
}

namespace {

bool is_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Takes the named child out of the map, kills it with its group and waits until it has been reaped. A
// child that ended by itself was reaped then, and nothing is signalled any more.
void remove_child(std::map<std::string, std::unique_ptr<process::WatchedChild>>& children, const std::string& name) {
  auto found = children.find(name);
  if (found == children.end()) return;
  auto child = std::move(found->second);
  children.erase(found);
  child->stop();
}

}  // namespace

Result<std::uint32_t> start_sidecar(Sidecars& sidecars, const std::string& name, const std::string& binary,
                                    const std::vector<std::string>& args) {
  // Checked before anything is locked or stopped, so a running server keeps running when a file is missing.
  if (name == "llama") {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if ((args[i] == "-m" || args[i] == "--mmproj") && !is_regular_file(args[i + 1])) {
        return std::unexpected("Model file missing: " + args[i + 1] +
                               ". Download the model from the app's model card first, or place the file "
                               "there by hand.");
      }
    }
  }

  auto held = sidecars.lock();
  if (!held) return std::unexpected(held.error());
  auto& children = held->children();
  remove_child(children, name);

  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  // Its output is kept (the last lines) so that a server that gives up at start can say why.
  auto started = process::WatchedChild::start(argv, true);
  if (!started) return std::unexpected("could not start " + binary + ": " + started.error());
  const auto pid = static_cast<std::uint32_t>((*started)->pid());
  children[name] = std::move(*started);
  return pid;
}

Result<std::optional<std::string>> sidecar_ended(Sidecars& sidecars, const std::string& name) {
  auto held = sidecars.lock();
  if (!held) return std::unexpected(held.error());
  auto found = held->children().find(name);
  if (found == held->children().end()) return std::optional<std::string>();
  return found->second->ended();
}

Result<Unit> stop_sidecar(Sidecars& sidecars, const std::string& name) {
  auto held = sidecars.lock();
  if (!held) return std::unexpected(held.error());
  remove_child(held->children(), name);
  return Unit{};
}

}  // namespace morvo
