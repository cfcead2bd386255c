/*
 * Puts the window's buttons over the page in place of a title bar. Two header bars sit in the
 * overlay's top corners, and arrange splits GTK's decoration layout between them, hiding a bar
 * whose side names no button. When a bar changes size or visibility, or a load finishes, tell_page
 * measures the buttons and writes the room they take into two CSS variables of the page. The
 * signal handlers share one heap record, made in put_window_buttons and deleted when the window is
 * destroyed.
 */
#include "shell/window_buttons.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvo::shell {

namespace {

// Leaves only the buttons to be seen: the theme would otherwise paint a title bar strip over the
// page.
constexpr const char* kButtonsCss = R"CSS(
headerbar.morvo-window-buttons {
  background: none;
  border: none;
  box-shadow: none;
  min-height: 0;
  padding: 6px 8px;
}
)CSS";

// Shared by the signal handlers. It holds plain pointers and no references to the widgets.
struct Buttons {
  WebKitWebView* view;
  // Asked before each script; false leaves the current page untouched.
  std::function<bool()> ours;
  GtkWidget* sides[2];  // left, right
};

// The buttons the layout names on one side ("close,minimize" of "close,minimize:maximize"), without the
// menu and icon entries, which this window does not have.
std::string buttons_of(const std::string& side) {
  std::string kept;
  std::size_t start = 0;
  // With <= an empty side, or one ending in a comma, gives an empty name, which is dropped like
  // any unknown one. "menu,close" becomes "close".
  while (start <= side.size()) {
    std::size_t end = side.find(',', start);
    if (end == std::string::npos) end = side.size();
    std::string name = side.substr(start, end - start);
    if (name == "minimize" || name == "maximize" || name == "close") kept += (kept.empty() ? "" : ",") + name;
    start = end + 1;
  }
  return kept;
}

// Also the handler for changes of the setting. With "menu:minimize,maximize,close" the left side
// comes out empty and its bar is hidden, while the right bar gets ":minimize,maximize,close". A
// layout without a colon belongs wholly to the left.
void arrange(Buttons* buttons) {
  gchar* layout_text = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &layout_text, nullptr);
  std::string layout = layout_text ? layout_text : "menu:minimize,maximize,close";
  g_free(layout_text);
  const auto colon = layout.find(':');
  const std::string sides[2] = {buttons_of(layout.substr(0, colon)),
                                colon == std::string::npos ? "" : buttons_of(layout.substr(colon + 1))};
  for (int i = 0; i < 2; ++i) {
    GtkHeaderBar* bar = GTK_HEADER_BAR(buttons->sides[i]);
    // The colon keeps each bar to its own half, so no button appears twice.
    gtk_header_bar_set_decoration_layout(bar, (i == 0 ? sides[0] + ":" : ":" + sides[1]).c_str());
    gtk_widget_set_visible(buttons->sides[i], !sides[i].empty());
  }
}

// The window buttons are internal children of the header bar, which gtk_container_forall visits
// and gtk_container_foreach would skip.
void find_buttons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_BUTTON(widget)) out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer data) {
      find_buttons(child, *static_cast<std::vector<GtkWidget*>*>(data));
    }, &out);
  }
}

// How far the buttons of one side reach in from the window's edge: the bar also holds an empty title.
int reach(GtkWidget* bar, bool left, int window_width) {
  if (!gtk_widget_get_visible(bar)) return 0;
  std::vector<GtkWidget*> found;
  find_buttons(bar, found);
  int reach = 0;
  for (GtkWidget* button : found) {
    int x = 0, y = 0;
    GtkWidget* top = gtk_widget_get_toplevel(bar);
    // Fails while the widgets are not realized; such a button adds nothing to the reach.
    if (!gtk_widget_translate_coordinates(button, top, 0, 0, &x, &y)) continue;
    // The largest extent is that of the innermost button. At a width of 1000, a right button at x
    // 960 reaches in 40, which becomes 46 with the air added below.
    const int extent = left ? x + gtk_widget_get_allocated_width(button) : window_width - x;
    reach = std::max(reach, extent);
  }
  // A little air between the buttons and whatever the page puts beside them.
  return reach ? reach + 6 : 0;
}

// Tells our page how much room the buttons take on each side.
void tell_page(Buttons* buttons) {
  if (!buttons->ours()) return;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(buttons->view));
  const int widths[2] = {reach(buttons->sides[0], true, width), reach(buttons->sides[1], false, width)};
  const std::string script = "document.documentElement.style.setProperty('--window-buttons-left','" +
                             std::to_string(widths[0]) + "px');document.documentElement.style.setProperty('--window-"
                             "buttons-right','" + std::to_string(widths[1]) + "px');";
  // No callback is passed, so nothing waits for the script or hears of its failure.
  webkit_web_view_evaluate_javascript(buttons->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void put_window_buttons(GtkWidget* window, GtkOverlay* overlay, WebKitWebView* view, std::function<bool()> ours) {
  // A title bar widget that is never shown: GTK then draws the window's frame itself, without a title bar.
  GtkWidget* none = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(none, TRUE);
  // Belongs before the window is realized; GTK warns about a title bar set later.
  gtk_window_set_titlebar(GTK_WINDOW(window), none);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kButtonsCss, -1, nullptr);
  auto* buttons = new Buttons{view, std::move(ours), {}};
  for (int i = 0; i < 2; ++i) {
    GtkWidget* bar = gtk_header_bar_new();
    // Without this the bar draws no window buttons, whatever its decoration layout says.
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_has_subtitle(GTK_HEADER_BAR(bar), FALSE);
    GtkStyleContext* style = gtk_widget_get_style_context(bar);
    gtk_style_context_add_class(style, "morvo-window-buttons");
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_set_halign(bar, i == 0 ? GTK_ALIGN_START : GTK_ALIGN_END);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    // Keeps a gtk_widget_show_all on the window from showing a bar without buttons; arrange alone
    // decides.
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_overlay_add_overlay(overlay, bar);
    buttons->sides[i] = bar;
    g_signal_connect_swapped(bar, "size-allocate", G_CALLBACK(+[](Buttons* self) { tell_page(self); }), buttons);
    g_signal_connect_swapped(bar, "notify::visible", G_CALLBACK(+[](Buttons* self) { tell_page(self); }), buttons);
  }
  g_object_unref(css);
  // Only after the loop: showing a bar fires notify::visible, and tell_page then reads both sides.
  arrange(buttons);
  g_signal_connect_swapped(gtk_settings_get_default(), "notify::gtk-decoration-layout", G_CALLBACK(arrange), buttons);
  // The variables are set on the document's root element, so a newly loaded document has to be
  // told again.
  g_signal_connect_swapped(view, "load-changed", G_CALLBACK(+[](Buttons* self, WebKitLoadEvent event) {
                             if (event == WEBKIT_LOAD_FINISHED) tell_page(self);
                           }),
                           buttons);
  // The settings outlive the window; the buttons' record goes with it.
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](Buttons* self) {
                             g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), self);
                             delete self;
                           }),
                           buttons);
}

}  // namespace morvo::shell
