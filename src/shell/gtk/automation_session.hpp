#pragma once
// WebDriver sessions (end-to-end tests, --automation only): the program names itself and lets
// the session drive its one view.

#include <webkit2/webkit2.h>

namespace pixmoor::shell {

// Allows automation on the context. *view is read whenever a session asks for a view, so it
// must name the live view (or null) for as long as the context lives.
void allow_automation(WebKitWebContext* context, WebKitWebView* const* view);

}  // namespace pixmoor::shell
