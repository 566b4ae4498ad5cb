/*
 * Carries the page's calls to the commands, and their answers and native events back. on_call
 * numbers a message and keeps its reply under that number; the result is posted to the channel,
 * whose wake-up schedules on_drain on the main loop, where answer looks the reply up and settles
 * it. Calls are refused until attach has supplied the commands.
 */
#include "shell/gtk/page_bridge.hpp"

#include <string>

#include "shell/bridge_script.hpp"
#include "shell/gtk/glib_text.hpp"

namespace pixmoor::shell {

PageBridge::PageBridge(PageChannel& channel, std::function<void()> after_call, std::function<void()> after_answer)
    : channel_(channel), after_call_(std::move(after_call)), after_answer_(std::move(after_answer)) {}

PageBridge::~PageBridge() {
    // Calls never answered still hold the two references on_call took for them.
    for (auto& [id, pending] : pending_replies_) {
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }
}

void PageBridge::install(WebKitUserContentManager* content) {
    const std::string script(bridge_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    const std::string handler_name(kMessageHandlerName);
    // Connected before the handler is registered, so no message can arrive with nobody listening.
    g_signal_connect(content, ("script-message-with-reply-received::" + handler_name).c_str(), G_CALLBACK(on_call),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name.c_str(), nullptr);
}

void PageBridge::attach(WebKitWebView* view, ShellCommands& commands) {
    view_ = view;
    commands_ = &commands;
    // The wake-up may come from another thread. g_idle_add may be called from any, and on_drain
    // then runs on the main loop.
    channel_.set_wakeup([this] { g_idle_add(G_SOURCE_FUNC(on_drain), this); });
}

void PageBridge::detach_view() { view_ = nullptr; }

gboolean PageBridge::on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             PageBridge* self) {
    auto call = parse_bridge_call(owned_text(jsc_value_to_json(message, 0)));
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return TRUE;
    }
    // Null before attach and after refuse_calls. Such a call leaves no pending entry, so closing
    // does not wait for it.
    if (self->commands_ == nullptr) {
        webkit_script_message_reply_return_error_message(reply, "the window is closed");
        return TRUE;
    }
    // Answers may come in any order: if call 2 ends before call 1, its number still leads to its
    // own reply.
    const AnswerId id = self->next_answer_++;
    // The answer is made in the context WebKit made the message in, the only one it serializes
    // replies from. Values of a context of our own (a machine with its own string table) broke
    // the engine's strings: after a dozen answers of a few thousand paths the window crashed.
    self->pending_replies_.emplace(id, PendingReply{webkit_script_message_reply_ref(reply),
                                                    JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
    // The callback holds the channel and the number, not the bridge or a WebKit object, so a
    // command may finish on another thread without touching either.
    PageChannel* channel = &self->channel_;
    self->commands_->call(call->command, call->args,
                          [channel, id](Result<std::string> result) { channel->post_answer(id, std::move(result)); });
    if (self->after_call_) self->after_call_();
    return TRUE;
}

gboolean PageBridge::on_drain(PageBridge* self) {
    self->channel_.drain(
        [self](std::span<const PageEvent> events) {
            if (self->view_ == nullptr) return;
            const std::string script = event_delivery_script(events);
            webkit_web_view_evaluate_javascript(self->view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        },
        [self](PageAnswer& answer) { self->answer(answer); });
    return G_SOURCE_REMOVE;
}

void PageBridge::answer(PageAnswer& answer) {
    const auto found = pending_replies_.find(answer.id);
    if (found == pending_replies_.end()) return;
    // The two pointers are copied out, so erasing the entry leaves them usable. It has to be gone
    // before after_answer_ runs, which may ask has_pending_calls whether this was the last one.
    auto [reply, context] = found->second;
    pending_replies_.erase(found);
    if (!answer.result) {
        webkit_script_message_reply_return_error_message(reply, answer.result.error().c_str());
    } else if (JSCValue* value = jsc_value_new_from_json(context, answer.result->c_str()); value != nullptr) {
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, "the answer is not valid JSON");
    }
    // Gives back the references taken in on_call, whichever way the reply was settled.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    if (after_answer_) after_answer_();
}

}  // namespace pixmoor::shell
