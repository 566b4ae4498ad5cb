#pragma once
// The page's own origin: its files, built into the program, served with the security headers;
// nothing else is served.

#include <webkit2/webkit2.h>

#include <string_view>

namespace pixmoor::shell {

// Whether the address lies on the page's origin.
bool is_page_address(std::string_view uri);

// Makes the context serve the page's scheme, as a secure scheme open to fetch().
void register_page_scheme(WebKitWebContext* context);

}  // namespace pixmoor::shell
