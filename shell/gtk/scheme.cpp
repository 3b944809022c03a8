/*
 * Serves the page's origin from the embedded asset set: WebKit calls answer for each request under
 * the registered scheme, which refuses any address outside the origin and otherwise streams what
 * assets::serve returns, with its status, content type and headers. is_page_address is also what
 * the web view uses to decide which navigations and page calls it accepts.
 */
#include "shell/gtk/scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/assets/serve.hpp"

namespace quolla::gtk {

bool is_page_address(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  auto rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

namespace {

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto& page = *static_cast<const assets::AssetSet*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_address(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a page address");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto r = assets::serve(page, path ? path : "/", kOrigin);
  // The body moves to the heap and is handed to GBytes along with a free function, so the bytes
  // live as long as the stream reads them and are deleted with the last reference.
  auto* body = new std::vector<std::uint8_t>(std::move(r.body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const assets::AssetSet& page) {
  std::string scheme(kScheme);
  // The asset set's address is the scheme's user data, so page must outlive every request under
  // this context; answer only reads it as const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer, const_cast<assets::AssetSet*>(&page), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quolla::gtk
