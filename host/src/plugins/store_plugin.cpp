// The key/value store in the window: its commands answer from the store's own thread, and a closing window
// waits until the last write has landed. A write that still fails then is said in a dialog before the
// window goes, with the choice to try again.
#include "plugins/plugin.hpp"
#include "plugins/store/store_commands.hpp"
#include "shell/app.hpp"
#include "shell/script_messages.hpp"

namespace morvo::shell {

namespace {

// Runs `task` on the main thread.
void on_main(std::function<void()> task) {
  // The task moves to the heap because the idle source runs after this call has returned. The
  // source owns it from then on: its destroy callback deletes the task once G_SOURCE_REMOVE has
  // ended the source after a single run.
  g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }, new std::function<void()>(std::move(task)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Any cause but "full" and "read-only", such as "busy" or "damaged", gets the last sentence with
// the detail in brackets. A key missing from the fault reads as empty text.
std::string unsaved_sentence(const json& fault) {
  const std::string cause = fault.value("cause", "");
  const std::string folder = fault.value("folder", "");
  if (cause == "full") return "The disk that holds " + folder + " is full. Free some space, then choose Try Again.";
  if (cause == "read-only") return "Morvo AI can't write in " + folder + ": the folder is read-only. Make it writable, then choose Try Again.";
  return "Morvo AI couldn't write in " + folder + " (" + fault.value("detail", "") + "). Choose Try Again once the disk is back.";
}

// setup has to run before commands, which dereferences commands_. The close guard keeps this and
// app by address, so both must outlive it.
class StorePlugin final : public Plugin {
 public:
  std::string name() const override { return "store"; }
  void setup(App& app) override {
    commands_ = std::make_unique<store::StoreCommands>(app.host().app_data_dir());
    app.set_close_guard([this, &app](std::function<void()> proceed) { settle(app, std::move(proceed)); });
  }
  PluginCommands commands(App&) override { return commands_->table(); }

 private:
  // One round of closing: wait for the store, return to the main thread, then proceed or ask. Try
  // Again starts another round with the same proceed, which is moved along and called once, at the
  // end.
  void settle(App& app, std::function<void()> proceed) {
    commands_->settle([this, &app, proceed = std::move(proceed)](std::optional<json> fault) mutable {
      // GTK may only be used from the main thread, and the store can answer from its own.
      on_main([this, &app, proceed = std::move(proceed), fault = std::move(fault)]() mutable {
        if (!fault) return proceed();
        ask(app, *fault, std::move(proceed));
      });
    });
  }

  void ask(App& app, const json& fault, std::function<void()> proceed) {
    const std::string sentence = unsaved_sentence(fault);
    // A scripted run has nobody to press a button, so the prompt is printed as a test line and the
    // close goes on.
    if (!app.test_options().script.empty()) {
      test_line("PROMPT", "Your last changes couldn't be saved. " + sentence);
      return proceed();
    }
    GtkWidget* dialog = gtk_message_dialog_new(app.window() ? GTK_WINDOW(app.window()) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "Your last changes couldn't be saved.");
    // The sentence is an argument, not the format, so a percent sign in a folder name is shown as
    // it stands.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s If you close now, they are lost.", sentence.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Close Without Saving", GTK_RESPONSE_REJECT, "Try Again", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    struct Pending {
      StorePlugin* self;
      App* app;
      std::function<void()> proceed;
    };
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                            auto* pending = static_cast<Pending*>(data);
                            // Everything needed is taken out of Pending before the dialog is
                            // destroyed: Pending belongs to the signal connection and is deleted
                            // along with it.
                            auto proceed = std::move(pending->proceed);
                            StorePlugin* plugin = pending->self;
                            App* app = pending->app;
                            gtk_widget_destroy(GTK_WIDGET(self));
                            if (response == GTK_RESPONSE_ACCEPT) plugin->settle(*app, std::move(proceed));
                            else proceed();
                          }),
                          new Pending{this, &app, std::move(proceed)}, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                          GConnectFlags(0));
    // Shown without a nested loop: ask returns at once and the response handler carries on from
    // there.
    gtk_widget_show(dialog);
  }

  std::unique_ptr<store::StoreCommands> commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace morvo::shell
