// A small GTK 3 app for the desktop agent's tests. It prints one line per change on its standard output
// ("label Clicked 1", "entry text", "level 7", "key ctrl+s", "renamed") so the tests see what an action did.
//   desktop_fixture [--app-name APP] [--windows N]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Starts at 0 like the label's first text and is raised before it is printed, so the first click
// gives "Clicked 1".
int clicks = 0;

// Under the tests standard output is a pipe, which C buffers in blocks. Without the flush a line
// would stay in the buffer while the test waits for it.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The entry and the spin button have no text of their own to be named by, and the tests look
// elements up by role and name.
void name_for_accessibility(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

void on_count(GtkButton*, gpointer label) {
  const std::string text = "Clicked " + std::to_string(++clicks);
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  say("label " + text);
}

// The new label also changes the button's accessible name, which is what makes a ref taken earlier
// stale.
void on_rename(GtkButton* button, gpointer) {
  gtk_button_set_label(button, "Renamed");
  say("renamed");
}

// Runs on every change and prints the full text, so typing may print partial texts before the
// final one.
void on_entry(GtkEditable* entry, gpointer) { say(std::string("entry ") + gtk_entry_get_text(GTK_ENTRY(entry))); }

void on_level(GtkSpinButton* spin, gpointer) { say("level " + std::to_string(gtk_spin_button_get_value_as_int(spin))); }

// The prefixes come in a fixed order, ctrl, alt, shift, which the expected lines have to follow,
// as in "ctrl+shift+F5". Returning FALSE lets GTK pass the key on to the focused widget.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  std::string combo;
  if (event->state & GDK_CONTROL_MASK) combo += "ctrl+";
  if (event->state & GDK_MOD1_MASK) combo += "alt+";
  if (event->state & GDK_SHIFT_MASK) combo += "shift+";
  const char* name = gdk_keyval_name(event->keyval);
  // Modifier keys themselves are not what a test presses for.
  if (event->is_modifier || !name) return FALSE;
  say("key " + combo + name);
  return FALSE;
}

GtkWidget* main_window(const std::string& app) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), (app + " main").c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 240);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkWidget* label = gtk_label_new("Clicked 0");
  GtkWidget* count = gtk_button_new_with_label("Count");
  g_signal_connect(count, "clicked", G_CALLBACK(on_count), label);
  GtkWidget* rename = gtk_button_new_with_label("Rename me");
  g_signal_connect(rename, "clicked", G_CALLBACK(on_rename), nullptr);
  GtkWidget* entry = gtk_entry_new();
  name_for_accessibility(entry, "Name");
  g_signal_connect(entry, "changed", G_CALLBACK(on_entry), nullptr);
  // These limits are the minimum and maximum the tests expect in the details of a refused value.
  GtkWidget* level = gtk_spin_button_new_with_range(0, 10, 1);
  name_for_accessibility(level, "Level");
  g_signal_connect(level, "value-changed", G_CALLBACK(on_level), nullptr);

  // The packing order is also the order in which a snapshot is expected to list the widgets.
  for (GtkWidget* child : {label, count, rename, entry, level}) gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
  return window;
}

GtkWidget* other_window(const std::string& app, int number) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), (app + " window " + std::to_string(number)).c_str());
  gtk_container_add(GTK_CONTAINER(window), gtk_button_new_with_label("Other"));
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  std::string app = "Morvo Fixture";
  int windows = 1;
  // Options are read in pairs, and the loop bound makes sure that a value follows. Unknown pairs
  // and a last lone argument are skipped.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--app-name") == 0) app = argv[i + 1];
    if (std::strcmp(argv[i], "--windows") == 0) windows = std::atoi(argv[i + 1]);
  }
  // The accessibility bus names a GTK app by its program name, read when GTK starts.
  g_set_prgname(app.c_str());
  gtk_init(&argc, &argv);

  GtkWidget* first = main_window(app);
  // Closing the main window ends the program; closing one of the others does not.
  g_signal_connect(first, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(first);
  // The main window counts as number 1, so --windows 2 adds just "window 2", and a value of 1 or
  // less adds none.
  for (int number = 2; number <= windows; ++number) gtk_widget_show_all(other_window(app, number));
  say("ready");
  gtk_main();
  return 0;
}
