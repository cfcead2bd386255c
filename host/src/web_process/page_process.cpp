// Code of ours in the page's process: WebKit loads this module there before the page runs, from the folder
// the window names for it (see App::create_window).
#include <webkit2/webkit-web-extension.h>

#include "shell/freed_memory.hpp"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* /*extension*/) {
  morvo::shell::keep_freed_memory_longer();
}
