/*
 * Assembles the start-up configuration from fixed settings and two literal texts, the version and
 * the development server's URL. The URL, the package information and the permission tables can
 * each fail, and the first failure ends the build with its reason. At start-up the build runs on a
 * separate thread that hands its result back through a job on the caller's stack, and a failure
 * becomes one line of output and an exit status.
 */
#include "shell/app_context.h"

#include <fmt/format.h>
#include <pthread.h>

#include <charconv>
#include <optional>

#include "base/json.h"
#include "base/sys_error.h"
#include "shell/content_security.h"
#include "shell/process_entry.h"

namespace shell {
namespace {

// 8 × 1,048,576 = 8,388,608 bytes, set explicitly so that the build does not depend on the default
// thread stack size.
constexpr std::size_t kContextThreadStack = 8u << 20;

bool url_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// Lives on the starting thread's stack and borrows the literals, so the starter must join before
// it returns. `result` stays empty until the thread has finished building.
struct ContextJob {
  const ContextLiterals* literals;
  std::optional<base::Result<AppContext>> result;
};

void* run_context_job(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result.emplace(build_app_context(*job->literals));
  return nullptr;
}

}  // namespace

base::Result<HttpUrl> parse_http_url(std::string_view text) {
  auto invalid = [&](std::string_view reason) { return base::fail(fmt::format("invalid URL \"{}\": {}", text, reason)); };
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return invalid("no scheme");
  HttpUrl url;
  for (std::size_t i = 0; i < sep; ++i) {
    if (!url_scheme_char(text[i], i == 0)) return invalid("bad scheme");
    url.scheme += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]);
  }
  if (url.scheme != "http" && url.scheme != "https") return invalid("not an http or https address");
  std::string_view rest = text.substr(sep + 3);
  auto path_at = rest.find('/');
  std::string_view authority = rest.substr(0, path_at);
  url.path = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
  if (authority.find('@') != std::string_view::npos) return invalid("credentials are not allowed");
  std::string_view host = authority;
  url.port = url.scheme == "https" ? 443 : 80;
  // A closing bracket at the end means the last colon belongs to an IPv6 address: "[::1]" keeps
  // the default port, while "[::1]:8080" splits into "[::1]" and 8080.
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.back() != ']') {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Comparing `end` refuses trailing characters such as "80x", and the range test comes before
    // the value is narrowed to 16 bits, where 65536 would become 0.
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535)
      return invalid("bad port");
    url.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) return invalid("no host");
  // The cast keeps bytes from 0x80 up from comparing as negative, and so as control characters,
  // where char is signed.
  for (char c : host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#' || c == '\\')
      return invalid("bad host");
  url.host = host;
  return url;
}

base::Result<AppContext> build_app_context(const ContextLiterals& literals) {
  AppContext context;
  context.windows = window_definitions();
  context.security.policy = production_policy();
  context.security.development_policy = development_policy();
  // Checked ahead of the version, so if both literals are broken the URL's error is the one
  // reported.
  auto dev_url = parse_http_url(literals.dev_server_url);
  if (!dev_url) return base::fail(dev_url.error());
  context.build.dev_url = std::move(*dev_url);
  context.identity = app_identity(literals.version);
  auto package = package_info(literals.version);
  if (!package) return base::fail(package.error());
  context.package = std::move(*package);
  context.default_window_icon = default_window_icon();
  context.plugins = plugin_settings();
  auto permissions = build_permission_authority();
  if (!permissions) return base::fail(permissions.error());
  context.permissions = std::move(*permissions);
  return context;
}

std::expected<AppContext, int> build_app_context_at_startup(std::FILE* err, const ContextLiterals& literals) {
  ContextJob job{&literals, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_context_job, &job);
  pthread_attr_destroy(&attr);
  // `pthread_create` returns its error number instead of setting errno, so `rc` itself is turned
  // into text.
  if (rc != 0) {
    std::fputs(fmt::format("velkin: cannot start the thread that builds the generated context: {}\n",
                           base::system_error_text(rc))
                   .c_str(),
               err);
    return std::unexpected(kFatalStartStatus);
  }
  // The result may be read only after this join, which also keeps `job` alive while the thread
  // uses it.
  pthread_join(thread, nullptr);
  // The first `*` opens the optional, filled by now; the test is then on the build's own result.
  if (!*job.result) {
    std::fputs(fmt::format("velkin: the generated context panicked during creation: {}\n", job.result->error()).c_str(),
               err);
    return std::unexpected(kFatalStartStatus);
  }
  return std::move(**job.result);
}

}  // namespace shell
