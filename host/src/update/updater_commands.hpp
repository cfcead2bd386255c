#pragma once
// The updater's commands: check (the manifest offers a newer version?), download (fetch and verify it into
// memory), install (unpack the verified bytes and make them current) and download_and_install. They run one
// after another on the updater's own thread and answer later.
#include "dispatch/plugin_table.hpp"
#include "plugins/later/serial_worker.hpp"
#include "update/install.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvo::update {

struct UpdaterConfig {
  std::string endpoint;
  std::expected<PublicKey, std::string> key = std::unexpected(std::string("no update key is configured"));
  std::string current_version;
  std::string platform;
  std::optional<Layout> layout;  // nothing: this copy can't update itself
  FailAfter fail_after;          // tests only
  std::uint64_t max_unpacked = kMaxUnpackedBytes;
};

class UpdaterCommands final {
 public:
  explicit UpdaterCommands(UpdaterConfig config);
  // The rows of "plugin:updater|...", which answer later from the updater's thread.
  PluginCommands table();

 private:
  void start_download(const std::string& rid, Answer answer);
  void start_install(const std::string& rid, Answer answer);
  void start_download_and_install(const std::string& rid, Answer answer);
  void start_installing(const std::string& rid, bool fetch_first, Answer answer);
  Result<json> check();
  Result<json> download(const std::string& rid);
  Result<json> install(const std::string& rid);
  Result<std::string> take_rid(const json& args) const;
  std::optional<Offer> offer_for(const std::string& rid);

  UpdaterConfig config_;
  std::mutex mutex_;
  std::map<std::string, Offer> offers_;
  std::map<std::string, std::vector<std::uint8_t>> verified_;
  unsigned next_rid_ = 1;
  bool installing_ = false;
  bool installed_ = false;
  SerialWorker worker_;  // last, so it stops before the state it uses goes away
};

// The configuration the window and the headless dispatcher build from the packaged "updater" settings
// (endpoints, pubkey), the MORVO_UPDATE_URL setting and the running program's place. A test key given
// to the window's test switch replaces the packaged key.
UpdaterConfig updater_config(const json& plugin_settings, std::string current_version,
                             const std::optional<std::string>& test_key = std::nullopt);

}  // namespace morvo::update
