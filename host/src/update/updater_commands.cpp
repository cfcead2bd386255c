/*
 * Answers the updater plugin's commands: finding an offer, downloading it and installing it. Each
 * accepted request is posted to worker_, which does the slow work and then calls the answer. The
 * steps are joined by a rid: check stores an offer under it, download turns that offer into
 * verified bytes, and install uses up those bytes, so they have to run in that order. mutex_
 * guards the offers, the verified bytes and the two install flags, and is released during fetching
 * and unpacking.
 */
#include "update/updater_commands.hpp"

#include "dispatch/reply_edge.hpp"
#include "update/fetch.hpp"

namespace morvo::update {

namespace {

constexpr const char* kOutsideLayout =
    "This copy of Morvo AI can't update itself: only a copy installed in ~/.local/lib/morvo-ai-desktop can. "
    "The current version is unchanged.";
constexpr const char* kNothingVerified = "No verified update has been downloaded. The current version is unchanged.";
constexpr const char* kAlreadyInstalling = "An update is already being installed.";

}  // namespace

UpdaterCommands::UpdaterCommands(UpdaterConfig config) : config_(std::move(config)) {}

// A missing or non-string rid is answered with this error straight away; nothing is posted to the
// worker.
Result<std::string> UpdaterCommands::take_rid(const json& args) const {
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_string()) {
    return std::unexpected(std::string("invalid args `rid`: a string is required"));
  }
  return args["rid"].get<std::string>();
}

// Returns a copy, so download can go on using the offer through a long fetch without holding the
// lock.
std::optional<Offer> UpdaterCommands::offer_for(const std::string& rid) {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

PluginCommands UpdaterCommands::table() {
  // Adapts a method that takes a rid to the table's handler form. The handler copies `work` and
  // `this`, as on_rid itself ends with this call; the object has to outlive the table it returns.
  auto on_rid = [this](void (UpdaterCommands::*work)(const std::string& rid, Answer answer)) {
    return [this, work](const json& args, Answer answer) {
      auto rid = take_rid(args);
      if (!rid) return answer(std::unexpected(rid.error()));
      (this->*work)(*rid, std::move(answer));
    };
  };
  return {"updater",
          {{"check", {}, PluginRuns::Later, "{rid, version, currentVersion, date, body} or null",
            [this](const json&, Answer answer) { worker_.post([this, answer] { answer(guarded("plugin:updater|check", [this] { return check(); })); }); }},
           {"download", {"rid"}, PluginRuns::Later, "null", on_rid(&UpdaterCommands::start_download)},
           {"install", {"rid"}, PluginRuns::Later, "null", on_rid(&UpdaterCommands::start_install)},
           {"download_and_install", {"rid"}, PluginRuns::Later, "null", on_rid(&UpdaterCommands::start_download_and_install)}}};
}

void UpdaterCommands::start_download(const std::string& rid, Answer answer) {
  // rid is captured by value because the reference points into the handler's local variable, which
  // is gone by the time the job runs.
  worker_.post([this, answer, rid] { answer(guarded("plugin:updater|download", [&] { return download(rid); })); });
}

void UpdaterCommands::start_install(const std::string& rid, Answer answer) { start_installing(rid, false, std::move(answer)); }

void UpdaterCommands::start_download_and_install(const std::string& rid, Answer answer) {
  start_installing(rid, true, std::move(answer));
}

// Shared by both install commands; fetch_first adds the download to the same job, so one claim on
// installing_ covers both steps.
void UpdaterCommands::start_installing(const std::string& rid, bool fetch_first, Answer answer) {
  // A second install is refused when it is asked for, not queued behind the first.
  {
    std::lock_guard lock(mutex_);
    if (installing_ || installed_) {
      answer(std::unexpected(std::string(kAlreadyInstalling)));
      return;
    }
    // Claimed before the job is posted, so a request that arrives while the job still waits is
    // refused too. Outside a layout it stays clear, and each request gets the answer that explains
    // why this copy can't update.
    if (config_.layout) installing_ = true;
  }
  worker_.post([this, answer, rid, fetch_first] {
    Result<json> outcome = guarded("plugin:updater|install", [&]() -> Result<json> {
      // Without a layout the download is skipped, and install refuses at once instead of after a
      // useless fetch.
      if (fetch_first && config_.layout) {
        if (auto fetched = download(rid); !fetched) return fetched;
      }
      return install(rid);
    });
    std::lock_guard lock(mutex_);
    // A failure leaves both flags clear, so another try is possible. After a success installed_
    // stays set, and later installs through this object are refused.
    installing_ = false;
    if (outcome && config_.layout) installed_ = true;
    answer(std::move(outcome));
  });
}

Result<json> UpdaterCommands::check() {
  // A copy outside the layout could not install an offer, so it reports no update and makes no
  // request.
  if (!config_.layout) return json(nullptr);
  auto body = fetch(config_.endpoint, kManifestLimits);
  if (!body) return std::unexpected(body.error());
  auto offer = read_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                             config_.current_version, config_.platform);
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return json(nullptr);
  std::lock_guard lock(mutex_);
  // Each check that finds an update makes a new rid, even for a version already offered, so a rid
  // handed out earlier still finds its offer.
  std::string rid = std::to_string(next_rid_++);
  offers_[rid] = **offer;
  return json{{"rid", rid},
              {"version", (*offer)->version},
              {"currentVersion", config_.current_version},
              {"date", (*offer)->date.empty() ? json(nullptr) : json((*offer)->date)},
              {"body", (*offer)->body.empty() ? json(nullptr) : json((*offer)->body)}};
}

Result<json> UpdaterCommands::download(const std::string& rid) {
  auto offer = offer_for(rid);
  if (!offer) return std::unexpected("no update was found under " + rid);
  // A bad key doesn't stop the program from starting; its error is kept in the configuration and
  // comes out here.
  if (!config_.key) return std::unexpected(config_.key.error());
  auto signature = read_signature(offer->signature);
  if (!signature) return std::unexpected(signature.error());
  // The signed header is checked before anything is fetched: a release signed for another version or
  // platform (an old release passed off as new) is never downloaded.
  if (auto header = check_signed_header(*config_.key, *signature, trusted_comment_for(offer->version, config_.platform));
      !header) {
    return std::unexpected(header.error());
  }
  auto bytes = fetch(offer->url, kReleaseLimits);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto verified = verify_bytes(*config_.key, *signature, *bytes); !verified) return std::unexpected(verified.error());
  std::lock_guard lock(mutex_);
  // Reached only after both signature checks pass, so install can take what it finds here as
  // verified. A repeated download under the same rid replaces the earlier bytes.
  verified_[rid] = std::move(*bytes);
  return json(nullptr);
}

Result<json> UpdaterCommands::install(const std::string& rid) {
  if (!config_.layout) return std::unexpected(std::string(kOutsideLayout));
  std::vector<std::uint8_t> bytes;
  std::string version;
  {
    std::lock_guard lock(mutex_);
    auto found = verified_.find(rid);
    auto offer = offers_.find(rid);
    if (found == verified_.end() || offer == offers_.end()) return std::unexpected(std::string(kNothingVerified));
    // Moved out, not copied, so the lock can be released while the release unpacks and the archive
    // isn't held twice. Until install_release returns, this rid has no verified bytes; the version
    // is copied because the offer can't be read without the lock.
    bytes = std::move(found->second);
    verified_.erase(found);
    version = offer->second.version;
  }
  auto installed = install_release(*config_.layout, version, bytes, config_.fail_after, config_.max_unpacked);
  if (!installed) {
    // The verified bytes stay for another try.
    std::lock_guard lock(mutex_);
    verified_[rid] = std::move(bytes);
    return std::unexpected(installed.error());
  }
  return json(nullptr);
}

// Builds the configuration without failing: a setting that is missing or of the wrong type leaves
// its string empty, and a key that can't be read is stored as an error.
UpdaterConfig updater_config(const json& plugin_settings, std::string current_version,
                             const std::optional<std::string>& test_key) {
  UpdaterConfig config;
  std::string packaged_endpoint;
  std::string packaged_key;
  if (plugin_settings.is_object()) {
    // Only the first endpoint is used; any others in the list are ignored.
    if (auto e = plugin_settings.find("endpoints"); e != plugin_settings.end() && e->is_array() && !e->empty() &&
                                                    (*e)[0].is_string()) {
      packaged_endpoint = (*e)[0].get<std::string>();
    }
    if (auto k = plugin_settings.find("pubkey"); k != plugin_settings.end() && k->is_string()) packaged_key = *k;
  }
  config.endpoint = manifest_address(packaged_endpoint);
  // A test key replaces the packaged one entirely and has to be in the same form, the base64 of a
  // whole ".pub" file.
  config.key = read_packaged_key(test_key ? *test_key : packaged_key);
  config.current_version = std::move(current_version);
  config.platform = platform_name();
  // Decides whether this copy can update itself: with no layout, check answers null and install
  // refuses.
  config.layout = find_layout(running_program());
  return config;
}

}  // namespace morvo::update
