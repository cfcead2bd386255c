#pragma once
// Test-only request for the host's own widgets over the page (with --test-input): {nativeButton: "label"}
// presses and releases the pointer on the visible GTK button with that label, accessible name or tooltip, through GDK as a
// user's click would arrive, and answers {clicked, texts: the labels shown beside it}; {nativeButton: "",
// look: true} only answers the texts of every visible host label, {texts}. A missing button answers {error}.
// With whenShown: true it waits for the button to show, clicks it then and answers only then; with
// snapshotFirst: "/path.png" it writes the window as below just before the click.
// {windowSnapshot: "/path.png"} writes the whole window as GTK draws it, the host's widgets included.
#include <nlohmann/json.hpp>

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace morvo::shell {

bool is_native_click(const nlohmann::json& message);

void click_native_button(GtkWidget* window, const nlohmann::json& message, std::function<void(nlohmann::json)> answer);

}  // namespace morvo::shell
