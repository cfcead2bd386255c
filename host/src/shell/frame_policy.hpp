#pragma once

// Frames inside our page run model-written widgets. The sandbox lets a widget navigate its own frame, and
// the widget's own security policy cannot stop that, so an address carrying the widget's data could leave
// through such a navigation. Our page's documents therefore carry a policy that lets their frames show only
// our own documents (inline ones, about:blank and the app scheme); the top frame is not affected.
#include <string_view>

namespace morvo::shell {

inline constexpr std::string_view kFramePolicyHeader = "Content-Security-Policy";

/** The policy value for a document served from the app scheme. */
inline constexpr std::string_view kFramePolicy = "frame-src 'self' about: morvo:";

/** Only HTML documents take the policy; scripts and styles have no frames. */
inline bool takes_frame_policy(std::string_view content_type) { return content_type.starts_with("text/html"); }

}  // namespace morvo::shell
