/*
 * Two signal handlers on the view decide where it may go. In the policy handler, TRUE means the
 * decision was made here and FALSE leaves it to WebKit's own handling, so a refusal needs both the
 * ignore call and TRUE.
 */
#include "shell/gtk/navigation_policy.hpp"

#include "shell/gtk/page_scheme.hpp"

namespace pixmoor::shell {
namespace {

// Only the built-in page: any other address and every new window are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri == nullptr || !is_page_address(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // Page addresses and decisions about responses end up here.
    return FALSE;
}

// Returning null tells WebKit that no view is made for the request.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void keep_to_page(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace pixmoor::shell
