// The page's two download commands. The dispatcher already runs model_download_file on a worker thread,
// so the blocking job runs here directly.
#include "dispatch/commands.hpp"
#include "models/cancel_set.hpp"
#include "models/file_download.hpp"
#include "models/model_dirs.hpp"
#include "models/model_hub.hpp"

#include <exception>

namespace morvo {

Result<Unit> model_download_file(HostApp& app, const std::string& id, const std::string& url,
                                 const std::string& dir, const std::string& filename, std::uint64_t bytes,
                                 const std::string& sha256) {
  const std::string hub = models::model_hub_address();
  if (!models::is_model_hub_url(url, hub))
    return std::unexpected("model files download from " + models::host_name_of(hub) + " only");
  // The page only ever downloads into a model's folder; any other folder (absolute, through "..", or a
  // link leading out) would let a call write anywhere the user can.
  const auto models = models_dir(app);
  if (!is_inside_models_dir(dir, models))
    return std::unexpected("model files are saved only inside the models folder " + path_text(models) +
                           ", not in " + dir);

  auto& cancels = models::download_cancels();
  // A cancel sent before this download began belongs to an earlier one.
  cancels.clear(id);
  try {
    auto done = models::download_file(app, cancels, {id, url, dir, filename, bytes, sha256});
    if (!done) return std::unexpected(done.error());
    return Unit{};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("the download job failed"));
  }
}

void model_download_cancel(const std::string& id) { models::download_cancels().mark(id); }

}  // namespace morvo
