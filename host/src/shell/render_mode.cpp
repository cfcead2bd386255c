// Measured in the real window on a machine without a GPU (Xvfb, Mesa's software GL): with compositing on, a
// loaded machine gave the page one animation frame every 1-5 s, so a streamed reply reached the screen seconds
// after it reached the page; painting directly gave a frame every 40-70 ms under the same load.
#include "shell/render_mode.hpp"

#include <filesystem>
#include <system_error>

namespace morvo::shell {

namespace {

// True when the kernel offers a GPU render node, so GL would run on hardware.
bool has_gpu_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

void choose_render_mode(WebKitSettings* settings) {
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace morvo::shell
