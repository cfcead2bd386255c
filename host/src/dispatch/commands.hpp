#pragma once
// The nineteen commands the page may call. The dispatcher's table binds names and arguments to these
// functions; each subsystem defines its own. Errors are plain texts that reach the page unchanged.
#include "dispatch/host_app.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morvo {

class Sidecars;

struct FileCheck {
  std::string filename;
  std::uint64_t bytes = 0;
};

template <class T>
using Result = std::expected<T, std::string>;
using Unit = std::monostate;

// subsystem 1
Result<Unit> open_url(const std::string& url);
// subsystem 7
Result<std::optional<std::string>> secret_get(const std::string& name);
Result<Unit> secret_set(const std::string& name, const std::string& value);
// subsystem 2
Result<std::string> native_call(const std::string& tool, const json& input);
Result<json> agent_cli_status();
Result<std::string> agent_browser_call(const std::string& tool, const json& input);
Result<std::string> agent_desktop_call(const std::string& tool, const json& input);
// subsystem 6
Result<Unit> speech_start(HostApp& app, const std::string& session, const std::string& voice,
                          std::shared_ptr<Channel> events);
Result<Unit> speech_control(HostApp& app, const std::string& session, const std::string& action,
                            const std::string& text);
// subsystem 3
std::pair<std::string, std::string> default_dirs(HostApp& app);
Result<Unit> stop_sidecar(Sidecars& sidecars, const std::string& name);
// Null while the named server runs or none is held under the name; once it has ended by itself, how it
// ended and the last lines it wrote, so the page stops waiting for a server that gave up.
Result<std::optional<std::string>> sidecar_ended(Sidecars& sidecars, const std::string& name);
Result<std::uint32_t> start_sidecar(Sidecars& sidecars, const std::string& name, const std::string& binary,
                                    const std::vector<std::string>& args);
std::uint64_t system_memory_gb();
std::vector<bool> model_files_present(HostApp& app, const std::string& dir, const std::vector<FileCheck>& files);
// Removes each named file and its "<name>.part" from a folder inside the models directory; a file already
// gone counts as removed. A folder outside it or a name that could leave the folder removes nothing.
Result<Unit> model_files_remove(HostApp& app, const std::string& dir, const std::vector<std::string>& filenames);
Result<Unit> model_download_file(HostApp& app, const std::string& id, const std::string& url,
                                 const std::string& dir, const std::string& filename, std::uint64_t bytes,
                                 const std::string& sha256);
void model_download_cancel(const std::string& id);
// subsystem 5
Result<std::string> pdf_text(const std::string& base64);

namespace agentcli {
// Closes the browser agent's session at shut-down; does nothing when the agent program is absent.
void close_browser();
}  // namespace agentcli

}  // namespace morvo
