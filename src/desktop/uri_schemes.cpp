/*
 * Answers web view requests under the two custom schemes. serve_app looks up an embedded asset and
 * finishes the request before it returns, while serve_asset reads through the scope on a thread of
 * its own and posts the answer back to the main loop. Both end in either finish_with or
 * finish_not_found, once per request. register_uri_schemes connects the handlers and gives the
 * asset handler its share of the scope.
 */
#include "desktop/uri_schemes.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>
#include <thread>

#include "desktop/main_loop.h"
#include "shell/app_protocols.h"
#include "shell/asset_set.h"
#include "shell/content_security.h"

namespace desktop {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  // The call does not take the error over, so it is freed here.
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with(WebKitURISchemeRequest* request, std::string body, const std::string& mime,
                 const std::string& policy) {
  // g_bytes_new copies the body: WebKit may read the stream after this function has returned and
  // `body` is gone.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers given to the response replace its own: the type goes in again,
  // or a style sheet would be refused under nosniff.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // WebKit holds references of its own to what it still needs; these three calls drop ours.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  auto key = shell::asset_key_from_app_uri(webkit_uri_scheme_request_get_uri(request));
  if (!key) return finish_not_found(request);
  auto body = shell::asset_bytes(*key);
  if (!body) return finish_not_found(request);
  std::string mime(shell::asset_mime_type(*key));
  // Only HTML gets a policy, chosen by its key; for other types the empty string makes finish_with
  // leave the header out.
  std::string policy = mime == "text/html" ? shell::page_policy(*key) : std::string();
  finish_with(request, std::move(*body), mime, policy);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& scope = *static_cast<std::shared_ptr<shell::AssetScope>*>(data);
  auto path = shell::asset_path_from_uri(webkit_uri_scheme_request_get_uri(request));
  if (!path) return finish_not_found(request);
  // The handler returns before the answer is ready, so this reference keeps the request alive
  // until the posted closure drops it. The thread also copies the shared pointer, which keeps the
  // scope alive during the read.
  g_object_ref(request);
  // Vault files can be large: read them off the main loop.
  std::thread([request, scope, path = *path] {
    auto body = scope->read(path);
    std::string mime(shell::asset_mime_type(path.string()));
    // WebKit objects are used only on the main loop, so the worker just carries the request
    // pointer there. The closure owns its data because the thread may be over when it runs;
    // `mutable` lets it move the body out.
    post_to_main([request, body = std::move(body), mime = std::move(mime), path]() mutable {
      if (!body) {
        finish_not_found(request);
      } else {
        finish_with(request, std::move(*body), mime, "sandbox");
      }
      g_object_unref(request);
    });
  }).detach();
}

}  // namespace

void register_uri_schemes(WebKitWebContext* context, std::shared_ptr<shell::AssetScope> scope) {
  webkit_web_context_register_uri_scheme(context, std::string(shell::kAppScheme).c_str(), serve_app, nullptr, nullptr);
  // The C callback carries one raw pointer, so the shared pointer itself is put on the heap; the
  // destroy function below deletes it.
  auto* held = new std::shared_ptr<shell::AssetScope>(std::move(scope));
  webkit_web_context_register_uri_scheme(context, std::string(shell::kAssetScheme).c_str(), serve_asset, held,
                                         [](gpointer data) { delete static_cast<std::shared_ptr<shell::AssetScope>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {shell::kAppScheme, shell::kAssetScheme}) {
    // Secure keeps WebKit from treating these schemes as insecure content, and CORS enabled
    // permits cross-origin requests to them.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
  }
}

}  // namespace desktop
