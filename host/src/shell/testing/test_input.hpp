#pragma once
// Test-only requests of the window tests that need the real input path: pointer clicks, key presses and
// typed text delivered to the web view as GDK events (so the page sees trusted events with user
// activation, unlike events it dispatches itself), a PNG snapshot of what the view shows, and the text on
// the system clipboard. Only available with --test-input.
#include <nlohmann/json.hpp>

#include <functional>

typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

// Whether the message is one of {click:[x,y], button?: 1|3}, {wheel:[x,y,dx,dy]} (smooth scroll steps),
// {keys:{key, modifiers}}, {text:"..."},
// {snapshot:"/path.png"}, {clipboard:true} (answers {text}, null when the clipboard holds no text).
bool is_test_input(const nlohmann::json& message);

// Carries out such a message; `answer` is called exactly once, possibly later (the snapshot).
void handle_test_input(WebKitWebView* view, const nlohmann::json& message, std::function<void(nlohmann::json)> answer);

}  // namespace morvo::shell
