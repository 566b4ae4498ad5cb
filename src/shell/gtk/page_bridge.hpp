#pragma once
// The bridge's window end: the script injected into the page at document start, the calls the
// page makes through it (parsed, handed to the shell's commands, each reply kept until its
// answer arrives) and the native events, delivered into the view.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>

#include "shell/page_channel.hpp"
#include "shell/shell_commands.hpp"

namespace pixmoor::shell {

class PageBridge {
public:
    // after_call runs after every call the page makes, after_answer after every answer given;
    // both on the window's thread.
    PageBridge(PageChannel& channel, std::function<void()> after_call, std::function<void()> after_answer);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Injects the bridge script and takes the page's calls from the content manager.
    void install(WebKitUserContentManager* content);

    // Calls go to `commands` and events to `view` from now on; both outlive the bridge or are
    // detached first.
    void attach(WebKitWebView* view, ShellCommands& commands);
    // The view is gone: events are dropped, answers still reach the replies they belong to.
    void detach_view();
    // New calls are refused with "the window is closed"; calls already made still answer.
    void refuse_calls() { commands_ = nullptr; }

    // Whether a call has not been answered yet.
    bool has_pending_calls() const { return !pending_replies_.empty(); }

private:
    static gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            PageBridge* self);
    static gboolean on_drain(PageBridge* self);
    void answer(PageAnswer& answer);

    PageChannel& channel_;
    std::function<void()> after_call_;
    std::function<void()> after_answer_;
    WebKitWebView* view_ = nullptr;
    ShellCommands* commands_ = nullptr;
    // A call not answered yet: where its answer goes, and the context of its message.
    struct PendingReply {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };
    std::map<AnswerId, PendingReply> pending_replies_;
    AnswerId next_answer_ = 1;
};

}  // namespace pixmoor::shell
