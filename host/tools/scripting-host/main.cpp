// morvo-scripting-host: runs a script the way the Mac's scripting host does for the assistant's tools.
//   morvo-scripting-host -l JavaScript -e SCRIPT [ARGUMENT...]
// The script runs in JavaScriptCore with Application("Calendar" | "Mail" | "Notes") from the object model;
// its run function gets the arguments and what it returns is printed with a line feed (exit 0). A throw
// prints "execution error: Error: MESSAGE (-2700)" on the error output (exit 1), as the Mac does.
#include "object_model.hpp"
#include "stores.hpp"

#include <jsc/jsc.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using morvo::scripting_host::Stores;
using nlohmann::json;

// The stores as the object model sees them: every store.operation(...) is one native call with JSON
// arguments and a JSON answer.
constexpr const char* kStoreBridge = R"js(
var __morvoStores = (function (call) {
  function store(name) {
    return new Proxy({}, {
      get: function (_target, operation) {
        return function () {
          var args = JSON.stringify(Array.prototype.slice.call(arguments));
          return JSON.parse(call(name + "." + String(operation), args));
        };
      },
    });
  }
  return { calendar: store("calendar"), mail: store("mail"), notes: store("notes") };
})(__morvoNative);
)js";

char* native_call(const char* op, const char* args, gpointer data) {
  auto* stores = static_cast<Stores*>(data);
  try {
    const json answer = stores->call(op ? op : "", json::parse(args ? args : "[]"));
    return g_strdup(answer.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  } catch (const std::exception& error) {
    jsc_context_throw(jsc_context_get_current(), error.what());
    return nullptr;
  }
}

// Prints an uncaught exception the way the Mac reports a script error, and answers whether there was one.
bool failed(JSCContext* context) {
  JSCException* exception = jsc_context_get_exception(context);
  if (!exception) return false;
  const char* name = jsc_exception_get_name(exception);
  const char* message = jsc_exception_get_message(exception);
  std::fprintf(stderr, "execution error: %s: %s (-2700)\n", name ? name : "Error", message ? message : "");
  return true;
}

bool evaluate(JSCContext* context, std::string_view code, const char* uri) {
  JSCValue* result = jsc_context_evaluate_with_source_uri(context, code.data(), static_cast<gssize>(code.size()), uri, 1);
  if (result) g_object_unref(result);
  return !failed(context);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4 || args[0] != "-l" || args[1] != "JavaScript" || args[2] != "-e") {
    std::fprintf(stderr, "usage: %s -l JavaScript -e SCRIPT [ARGUMENT...]\n", argc > 0 ? argv[0] : "morvo-scripting-host");
    return 2;
  }

  Stores stores;
  JSCContext* context = jsc_context_new();
  JSCValue* native = jsc_value_new_function(context, "__morvoNative", G_CALLBACK(native_call), &stores, nullptr,
                                            G_TYPE_STRING, 2, G_TYPE_STRING, G_TYPE_STRING);
  jsc_context_set_value(context, "__morvoNative", native);
  g_object_unref(native);

  const std::string_view model = morvo::scripting_host::embedded::object_model;
  if (!evaluate(context, kStoreBridge, "store-bridge.js") || !evaluate(context, model, "object-model.js") ||
      !evaluate(context, args[3], "script")) {
    return 1;
  }

  std::vector<const char*> strv;
  for (std::size_t i = 4; i < args.size(); ++i) strv.push_back(args[i].c_str());
  strv.push_back(nullptr);
  JSCValue* argv_value = jsc_value_new_array_from_strv(context, strv.data());
  jsc_context_set_value(context, "__morvoArguments", argv_value);
  g_object_unref(argv_value);

  JSCValue* result = jsc_context_evaluate(context, "run(__morvoArguments)", -1);
  if (failed(context)) return 1;
  if (!jsc_value_is_undefined(result) && !jsc_value_is_null(result)) {
    char* text = jsc_value_to_string(result);
    std::fputs(text ? text : "", stdout);
    g_free(text);
  }
  std::fputc('\n', stdout);
  g_object_unref(result);
  g_object_unref(context);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
