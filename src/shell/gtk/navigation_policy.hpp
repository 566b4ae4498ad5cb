#pragma once
// The view shows only the built-in page.

#include <webkit2/webkit2.h>

namespace pixmoor::shell {

// Refuses every navigation away from the page's origin and every new window.
void keep_to_page(WebKitWebView* view);

}  // namespace pixmoor::shell
