// The page's end of the command bridge in the window: taking calls from our own page, routing them to
// the commands and plugins, and delivering replies, events and channel messages to the document they are
// for, in the one ordered stream.
#include "shell/app.hpp"
#include "shell/script_messages.hpp"
#include "shell/web_process_watchdog.hpp"

#include "dispatch/call_json.hpp"


namespace morvo::shell {

bool App::handle_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  note_reply_context(value);
  const std::string document = text_property(value, "document");
  const bool trusted = text_property(value, "token") == token_ && !document.empty();
  if (trusted && has_property(value, "chooser")) {
    file_chooser_->expect_folder();
    answer(reply, {{"ok", true}});
    return true;
  }
  // Whether a widget is on screen, from the document now shown: the watchdog acts only then.
  if (trusted && has_property(value, "widgets")) {
    if (document == current_document_ && view_) note_widgets_on_screen(view_, text_property(value, "widgets") == "on");
    answer(reply, {{"ok", true}});
    return true;
  }
  if (trusted && has_property(value, "hello")) {
    current_document_ = document;
    answer(reply, {{"ok", true}});
    return true;
  }
  auto call = parse_call_json(text_property(value, "call"));
  if (!call) {
    answer(reply, {{"ok", false}, {"error", call.error()}});
    return true;
  }
  const std::string cmd = call->is_object() && call->contains("cmd") && (*call)["cmd"].is_string()
                              ? (*call)["cmd"].get<std::string>()
                              : std::string();
  if (!trusted || cmd.empty() || !showing_embedded_page()) {
    answer(reply, {{"ok", false}, {"error", Acl::refusal(cmd)}});
    return true;
  }
  take_call(document, *call, reply);
  return true;
}

bool App::handle_stray_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  note_reply_context(value);
  json message = message_json(value);
  std::string cmd = message.is_object() && message.contains("cmd") && message["cmd"].is_string()
                        ? message["cmd"].get<std::string>()
                        : std::string();
  answer(reply, {{"ok", false}, {"error", Acl::refusal(cmd)}});
  return true;
}

void App::take_call(const std::string& document, const json& call, WebKitScriptMessageReply* reply) {
  const std::string cmd = call["cmd"].get<std::string>();
  json args = call.contains("args") ? call["args"] : json::object();
  // A channel belongs to the document that passed it; its messages go nowhere else.
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      if (value.is_object() && value.contains("__channel__") && value["__channel__"].is_number_unsigned()) {
        channel_documents_[value["__channel__"].get<std::uint64_t>()] = document;
      }
    }
  }
  std::uint64_t number = next_call_++;
  waiting_[number] = {call.contains("id") ? call["id"] : json(nullptr), document, {}};
  const bool nothing_ahead = deliveries_in_flight_ == 0 && outbox_.empty();
  route_call(number, cmd, args);
  // A result with nothing queued or on its way to the page before it answers in the message's own reply:
  // one message each way instead of a confirmation and a delivery (a script the page must compile). A call
  // that finished right here does so now; one that answers later keeps its message (see drain).
  if (nothing_ahead) {
    if (auto done = outbox_.take_only_reply(number)) {
      waiting_.erase(number);
      answer(reply, result_envelope(done->ok, std::move(done->value)));
      return;
    }
  }
  if (auto waiting = waiting_.find(number); waiting != waiting_.end()) waiting->second.message = HeldReply(reply);
  else answer(reply, {{"queued", true}});
}

json App::result_envelope(bool ok, json value) {
  return ok ? json{{"ok", true}, {"value", std::move(value)}} : json{{"ok", false}, {"error", std::move(value)}};
}

void App::load_changed(int load_event) {
  if (load_event == WEBKIT_LOAD_STARTED) {
    // What is queued now was meant for the document that is about to go.
    drain(false);
  } else if (load_event == WEBKIT_LOAD_COMMITTED) {
    // The old document is gone; the new one, if it is ours, announces itself from its bridge script.
    current_document_.clear();
    waiting_.clear();
    channel_documents_.clear();
  }
}

Router& App::router() {
  if (!router_) {
    router_ = std::make_unique<Router>(outbox_, [this](std::uint64_t call, const std::string& name, const json& args) {
      return parts_.commands && parts_.commands(*this, call, name, args);
    });
    // A plugin command goes ahead only where the grants admit it.
    router_->set_admission([this](std::string_view cmd, const json& args) -> std::optional<std::string> {
      if (context_.acl.allows(context_.window.label, showing_embedded_page(), cmd, args)) return std::nullopt;
      return Acl::refusal(cmd);
    });
    for (auto& plugin : parts_.plugins) router_->add(plugin->commands(*this));
  }
  return *router_;
}

void App::route_call(std::uint64_t call, const std::string& cmd, const json& args) { router().route(call, cmd, args); }

void App::note_reply_context(JSCValue* message) {
  JSCContext* context = jsc_value_get_context(message);
  if (context && context != reply_context_.get()) reply_context_.reset(JSC_CONTEXT(g_object_ref(context)));
}

void App::answer(WebKitScriptMessageReply* reply, const json& envelope) {
  JSCContext* context = reply_context_.get();
  if (!context) {
    // Every reply answers a message, so its context is known; this is never expected to run.
    static JSCContext* fallback = jsc_context_new();
    context = fallback;
  }
  JSCValue* value = jsc_value_new_from_json(context, dump(envelope).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void App::flush_to_page(json& batch, const std::string& document) {
  if (batch.empty()) return;
  // Each delivery is for one document of ours and runs in the bridge's world, where only that document's
  // bridge script accepts it: a page elsewhere, or a newer document of ours, never receives it.
  if (view_ && !document.empty() && document == current_document_ && showing_embedded_page()) {
    std::string script = "window.__MORVO_BRIDGE__ && window.__MORVO_BRIDGE__.deliver(" + dump(json(document)) + ", " +
                         dump(json(dump(batch))) + ")";
    ++deliveries_in_flight_;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            g_object_unref(value);
          }
          --static_cast<App*>(self)->deliveries_in_flight_;
        },
        this);
  }
  batch = json::array();
}

void App::drain(bool to_page) {
  {
    std::lock_guard lock(drain_mutex_);
    drain_scheduled_ = false;
  }
  json batch = json::array();
  std::string batch_document;
  auto send = [&] {
    if (to_page) flush_to_page(batch, batch_document);
    batch = json::array();
  };
  // Items of one batch share their document; an item for another one starts a new batch.
  auto add = [&](const std::string& document, json item) {
    if (!batch.empty() && document != batch_document) send();
    batch_document = document;
    batch.push_back(std::move(item));
  };
  for (auto& item : outbox_.take_all()) {
    if (auto* reply = std::get_if<Reply>(&item)) {
      auto waiting = waiting_.find(reply->call);
      if (waiting == waiting_.end()) continue;
      Waiting call = std::move(waiting->second);
      waiting_.erase(waiting);
      if (call.message && to_page) {
        // Nothing of this drain went before it and nothing sent earlier is still on its way: the result
        // can answer the call's own message. Otherwise the message only confirms the call, and the result
        // keeps its place in the stream.
        if (batch.empty() && deliveries_in_flight_ == 0 && call.document == current_document_ && showing_embedded_page()) {
          answer(call.message.get(), result_envelope(reply->ok, std::move(reply->value)));
          call.message.answered();
          continue;
        }
        answer(call.message.get(), {{"queued", true}});
        call.message.answered();
      }
      if (reply->ok) {
        add(call.document, {{"reply", call.page_id}, {"ok", true}, {"value", reply->value}});
      } else {
        add(call.document, {{"reply", call.page_id}, {"ok", false}, {"error", reply->value}});
      }
      // A delivery ends with at most one result, so the page settles that promise (and runs what awaits
      // it) before it sees anything queued after it.
      send();
    } else if (auto* event = std::get_if<Event>(&item)) {
      add(current_document_, {{"event", event->name}, {"payload", event->payload}});
      if (auto listeners = native_listeners_.find(event->name); listeners != native_listeners_.end()) {
        for (auto& listener : listeners->second) listener(event->payload);
      }
    } else if (auto* message = std::get_if<ChannelMessage>(&item)) {
      auto owner = channel_documents_.find(message->channel);
      if (owner == channel_documents_.end()) continue;
      add(owner->second, {{"channel", message->channel}, {"message", message->message}});
    } else if (auto* task = std::get_if<MainTask>(&item)) {
      send();
      run_main_task(*task);
    }
  }
  send();
}

}  // namespace morvo::shell
