/*
 * Lets WebKit automation drive the program's existing web view. allow_automation hooks the
 * context; when a session starts, the handler describes the program to it and hooks the session's
 * request for a view.
 */
#include "shell/gtk/automation_session.hpp"

#include <cstdio>
#include <string>

#include "shell/app_config.hpp"

namespace pixmoor::shell {
namespace {

WebKitWebView* on_automation_view(WebKitAutomationSession*, WebKitWebView* const* view) { return *view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, WebKitWebView* const* view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kAppIdentity.product).c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // "1.0.2" is read as 1, 0 and 2; parts that cannot be read stay 0.
    std::sscanf(std::string(kAppIdentity.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), const_cast<WebKitWebView**>(view));
}

}  // namespace

// The view is passed by address and read only when a session asks for one, so it may be filled in
// after this call. The pointed-to variable must outlive the signal handlers.
void allow_automation(WebKitWebContext* context, WebKitWebView* const* view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                     const_cast<WebKitWebView**>(view));
}

}  // namespace pixmoor::shell
