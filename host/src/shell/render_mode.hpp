// How the web view draws. Compositing on the GPU is the fast path wherever a GPU is there; without one, GL
// is a software rasteriser and every composited frame costs whole CPU cores, so the view paints directly.
#pragma once

#include <webkit2/webkit2.h>

namespace morvo::shell {

/** Sets the view's drawing path for this machine. */
void choose_render_mode(WebKitSettings* settings);

}  // namespace morvo::shell
