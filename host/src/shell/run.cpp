// Start-up and shut-down: plugins in order, the managed Sidecars, the four handlers, the packaged context
// built on its own thread, then the event loop on the main thread.
#include "shell/run.hpp"

#include "agents/browser_close.hpp"
#include "process/helper_descendants.hpp"
#include "process/kept_groups.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/links/sign_in_link.hpp"
#include "process/termination.hpp"
#include "shell/app.hpp"
#include "shell/freed_memory.hpp"
#if MORVO_TEST_HOOKS
#include "shell/testing/test_memory.hpp"
#endif

#include <gtk/gtk.h>
#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace morvo {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextSlot {
  std::optional<Context> context;
  std::string failure;
};

void* build_context(void* data) {
  pthread_setname_np(pthread_self(), "gen-context");
  auto* slot = static_cast<ContextSlot*>(data);
  try {
    auto context = read_context(generated::context_sources());
    if (context) {
      slot->context = std::move(*context);
    } else {
      slot->failure = context.error();
    }
  } catch (const std::exception& failure) {
    slot->failure = failure.what();
  } catch (...) {
    slot->failure = "unknown failure";
  }
  return nullptr;
}

#if MORVO_TEST_HOOKS
shell::TestOptions read_test_options(int argc, char** argv) {
  shell::TestOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--test-script=")) options.script = std::string(arg.substr(14));
    if (arg == "--test-permission-answer=allow") options.permission_answer = true;
    if (arg == "--test-permission-answer=deny") options.permission_answer = false;
    if (arg == "--test-single-instance") options.single_instance = true;
    if (arg == "--test-input") options.input = true;
    if (arg.starts_with("--test-update-key=")) options.update_key = std::string(arg.substr(18));
    if (arg.starts_with("--test-chooser=")) options.chooser = std::string(arg.substr(15));
    if (arg == "--test-frames") options.frames = true;
    if (arg == "--test-watchdog-no-ping") options.watchdog_no_ping = true;
    if (arg.starts_with("--test-memory-gb=")) {
      std::uint64_t gigabytes = 0;
      auto digits = arg.substr(17);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), gigabytes).ec == std::errc()) options.memory_gb = gigabytes;
    }
  }
  return options;
}
#else
// A release program has no test switches: one given is refused before anything starts, so a stray switch
// can never make it trust another key or answer its dialogs by itself.
std::optional<std::string_view> test_switch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--test-")) return arg.substr(0, arg.find('='));
  }
  return std::nullopt;
}
#endif

// The sign-in deep link brings the window to the front; the page reads the link itself.
void bring_forward_for_sign_in(shell::App& app, const json& payload) {
  if (!payload.is_array()) return;
  bool sign_in = false;
  for (const auto& url : payload) {
    if (url.is_string() && is_sign_in_link(url.get<std::string>())) sign_in = true;
  }
  GtkWidget* window = app.window();
  if (!sign_in || !window) return;
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
}

// The command handler's state lives as long as the process: background jobs may still be running when
// the event loop has ended.
struct Commands {
  WorkerPool pool;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace

int run(int argc, char** argv) {
#if !MORVO_TEST_HOOKS
  if (auto refused = test_switch(argc, argv)) {
    std::fprintf(stderr, "Morvo AI: unknown option %.*s\n", static_cast<int>(refused->size()), refused->data());
    return 2;
  }
#endif
  shell::keep_freed_memory_longer();
  process::end_children_on_termination();
  process::adopt_orphans();
  shell::AppParts parts;
  parts.plugins.push_back(shell::make_sql_plugin());
  parts.plugins.push_back(shell::make_store_plugin());
  parts.plugins.push_back(shell::make_deep_link_plugin());
  parts.plugins.push_back(shell::make_opener_plugin());
  parts.plugins.push_back(shell::make_updater_plugin());
  parts.plugins.push_back(shell::make_process_plugin());
  for (auto& plugin : shell::make_window_plugins()) parts.plugins.push_back(std::move(plugin));

  parts.sidecars = std::make_shared<Sidecars>();

  parts.setup = [](shell::App& app) {
    app.listen("deep-link://new-url", [&app](const json& payload) { bring_forward_for_sign_in(app, payload); });
  };

  parts.permission = [](shell::PermissionKind kind) {
    return kind == shell::PermissionKind::Microphone ? shell::PermissionDecision::Allow
                                                     : shell::PermissionDecision::Default;
  };

  auto* commands = new Commands();  // never freed, see Commands
  parts.commands = [commands](shell::App& app, std::uint64_t call, const std::string& name, const json& args) {
    if (!commands->dispatcher) {
      commands->dispatcher = std::make_unique<Dispatcher>(app.host(), *app.sidecars(), app.outbox(), commands->pool);
    }
    return commands->dispatcher->dispatch(call, name, args);
  };

  parts.window_event = [](shell::App& app, shell::WindowEvent event) {
    if (event != shell::WindowEvent::Destroyed) return;
    try {
      agentcli::start_close();
    } catch (const std::system_error& failure) {
      std::fprintf(stderr, "failed to spawn thread: %s\n", failure.what());
      std::abort();
    }
    if (Sidecars* sidecars = app.sidecars()) sidecars->kill_all();
  };

  ContextSlot slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, build_context, &slot);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!slot.context) {
    std::fprintf(stderr, "the generated context panicked during creation: %s\n", slot.failure.c_str());
    return 101;
  }

  // Never freed, like Commands: the process exits without waiting for background jobs, and a download
  // still running then emits its progress and answers through the application's queue.
#if MORVO_TEST_HOOKS
  auto test = read_test_options(argc, argv);
  if (test.memory_gb) parts.commands = shell::with_fixed_memory(std::move(parts.commands), *test.memory_gb);
#else
  shell::TestOptions test;
#endif
  auto* app = new shell::App(std::move(parts), std::move(*slot.context), std::move(test));
  const int status = app->run(argc, argv);
  agentcli::await_close(std::chrono::seconds(5));
  // What the browser agent left running ends with the app, asked first, then killed.
  process::end_kept_groups(std::chrono::seconds(2));
  // Then what a helper left running outside its group: a daemon that started a session of its own.
  process::end_helper_descendants(std::chrono::seconds(2));
  return status;
}

}  // namespace morvo
