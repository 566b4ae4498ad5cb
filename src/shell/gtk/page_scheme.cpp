/*
 * Answers WebKit's requests for the page's scheme from the files built into the program. Once
 * register_page_scheme has run on a context, WebKit calls on_page_request for each address of that
 * scheme. The address check, the lookup, the decompression and the reply all happen within that
 * one call. A foreign address, an unknown name and a file that fails to decompress all end as a
 * 404 with an empty text body.
 */
#include "shell/gtk/page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/app_config.hpp"
#include "shell/page_files.hpp"

namespace pixmoor::shell {
namespace {

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const EmbeddedFile* file =
        is_page_address(uri) ? find_page_file(webkit_uri_scheme_request_get_path(request)) : nullptr;
    std::string body;
    std::string content_type = "text/plain; charset=utf-8";
    bool found = false;
    if (file != nullptr) {
        if (auto text = decompress_page_file(*file); text.ok()) {
            body = std::move(text).value();
            content_type = file->content_type;
            found = true;
        }
    }
    // g_bytes_new copies the text, so WebKit can still read the stream after body is gone.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // Content-Type must be a header too, or fetch() does not see it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes over the headers here, which is why they are not released below with the
    // other three objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

bool is_page_address(std::string_view uri) {
    // The slash marks where the origin ends: without it, a longer origin that merely starts with
    // the same text would count as the page's own.
    const std::string prefix = std::string(kPageOrigin) + "/";
    return uri.starts_with(prefix) || uri == kPageOrigin;
}

void register_page_scheme(WebKitWebContext* context) {
    const std::string scheme(kPageScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pixmoor::shell
