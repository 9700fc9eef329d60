/*
 * Runs a browser sign-in through a child server process, and undoes it by deleting what the server
 * stored. sign_in starts the child, registers it so that others can end it, then blocks in
 * acp::authenticate; meanwhile a line handed to the callback goes to open_sign_in_url, which opens
 * a link only after is_expected_sign_in_url has accepted it. The link comes back through a local
 * variable that the callback shares. Once the child has been waited for, a good answer still needs
 * the token file on disk to count as a sign-in.
 */
#include "agents/antigravity_sign_in.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "agents/acp_client.h"
#include "agents/antigravity_environment.h"
#include "base/json.h"
#include "base/unicode.h"
#include "platform/beneath.h"
#include "platform/child_process.h"
#include "platform/link_status.h"
#include "platform/path_ops.h"
#include "platform/scratch_folder.h"
#include "platform/url.h"
#include "platform/user_temp_dir.h"

namespace agents::antigravity {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSignInUrl = 16384;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One round of percent-decoding; none for a broken escape.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the percent sign is at 1, and 1 + 2 reaches
    // the size 3, so the escape is broken.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%3A" gives 3 and 10, so 3 * 16 + 10 = 58, a colon. The result is not decoded again: "%253A"
    // ends as "%3A".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool plain_text(std::string_view url) {
  if (!base::is_valid_utf8(url)) return false;
  for (std::size_t pos = 0; pos < url.size();) {
    char32_t cp = base::next_code_point(url, pos);
    if (base::is_whitespace(cp) || base::is_control_character(cp)) return false;
  }
  return true;
}

// Where the authorization code would go: an http address on this machine's
// loopback interface, judged by its parsed host.
bool loopback_redirect(std::string_view value) {
  auto decoded = percent_decoded(value);
  // Plainness is checked again after decoding, because an escape such as %0A passes as ordinary
  // characters until it becomes a line break.
  if (!decoded || !plain_text(*decoded)) return false;
  auto url = platform::parse_url(*decoded);
  return url && url->scheme == "http" && url->user.empty() && url->password.empty() && url->host == "127.0.0.1";
}

// The credential the server wrote, readable by its owner alone whatever
// mode it was created with. A link in its place is left alone.
void restrict_credential() {
  auto profile = profile_dir();
  if (!profile) return;
  fs::path token = *profile / "antigravity-acp" / "acp_token.json";
  // Type and mode are read and changed through this one descriptor, so the file checked is the
  // file changed even if the path is replaced meanwhile. A failure is not reported: the sign-in
  // stands without the tighter mode.
  platform::files::UniqueFd fd = platform::files::open_path(token, O_RDONLY | O_NOFOLLOW);
  if (!fd) return;
  auto info = platform::files::stat_open(fd.get());
  if (!info || !S_ISREG(info->mode)) return;
  if ((info->mode & 0777) != 0600) (void)platform::files::change_mode(fd.get(), 0600);
}

}  // namespace

bool is_expected_sign_in_url(std::string_view url) {
  if (url.empty() || url.size() > kMaxSignInUrl || !plain_text(url)) return false;
  // The endpoint text ends with the question mark, so it fixes scheme, host and path together, and
  // what follows is read as the query.
  if (!url.starts_with(kAuthorizationEndpoint)) return false;
  std::string_view query = url.substr(kAuthorizationEndpoint.size());
  int response_types = 0;
  int redirects = 0;
  bool code = false;
  bool loopback = false;
  std::size_t start = 0;
  // The comparison is <= so that the last field is read even when empty; end is then the size and
  // start becomes size + 1, which stops the loop.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view field = query.substr(start, end - start);
    std::size_t equals = field.find('=');
    std::string_view key = field.substr(0, equals);
    // A field without "=" is all key with an empty value, so a bare "response_type" is counted but
    // does not match "code".
    std::string_view value = equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
    if (key == "response_type") {
      ++response_types;
      code = value == "code";
    } else if (key == "redirect_uri") {
      ++redirects;
      loopback = loopback_redirect(value);
    }
    start = end + 1;
  }
  // A key given twice could be read either way by the page; neither is
  // taken.
  return response_types == 1 && code && redirects == 1 && loopback;
}

std::optional<std::string> open_sign_in_url(std::string_view line, std::optional<std::string>& captured,
                                            platform::Launcher& launcher) {
  if (line.size() <= acp::kSignInLinkPrefix.size() - 1 || !line.starts_with(acp::kSignInLinkPrefix)) {
    return std::nullopt;
  }
  std::string_view url = line.substr(acp::kSignInLinkPrefix.size());
  if (!is_expected_sign_in_url(url)) return std::string(kUnexpectedSignInUrl);
  if (auto opened = launcher.open_url(url); !opened) {
    return fmt::format("couldn't open the browser: {}", opened.error());
  }
  // Set only once the launcher has reported success; a later accepted link replaces it.
  captured = std::string(url);
  return std::nullopt;
}

base::Result<RuntimeStatus> sign_in(const RunningChildrenHandle& running, const SignInServices& services) {
  platform::Launcher& launcher = services.launcher != nullptr ? *services.launcher : platform::system_launcher();
  auto runtime = runtime_dir();
  if (!runtime) return std::unexpected(runtime.error());
  const fs::path server = *runtime / "current" / "agy_acp_server.par";
  std::error_code ec;
  if (!platform::files::is_regular_file(server, ec)) return base::fail(kInstallFirst);
  auto profile = profile_dir();
  if (!profile) return std::unexpected(profile.error());

  auto temp = platform::user_temp_dir();
  if (!temp) return base::fail(fmt::format("couldn't create a scratch directory: {}", temp.error()));
  auto scratch = platform::ScratchFolder::make(*temp, "velkin-antigravity-signin-");
  if (!scratch) return base::fail(fmt::format("couldn't create a scratch directory: {}", scratch.error()));

  auto environment = acp_lane(server, *profile);
  if (!environment) return std::unexpected(environment.error());
  platform::ChildSpec spec;
  spec.program = server;
  spec.env_set = std::move(*environment);
  spec.env_remove = inherited_env_to_clear();
  spec.working_dir = scratch->path();
  // Discarded, as nothing here reads it; an unread pipe could fill up and stall the child.
  spec.stderr_mode = platform::ChildStream::null;
  platform::ChildProcesses& processes = running->processes();
  auto started = processes.start(spec);
  if (!started) return base::fail(fmt::format("couldn't launch the Antigravity agent: {}", started.error()));
  // From here on a child exists, so every return has to come after it has been ended and waited
  // for.
  const int pid = started->pid;
  if (!started->stdin_pipe || !started->stdout_pipe) {
    processes.kill(pid);
    processes.wait(pid);
    return base::fail(!started->stdin_pipe ? "the agent did not open stdin" : "the agent did not open stdout");
  }

  // The request id is the same for every sign-in, so the serial tells this run's entry from
  // another's. The watchdog gets the same pair that the take below uses.
  const std::uint64_t serial = draw_run_serial();
  running->insert(kSignInRequestId, Running{pid, std::nullopt, serial});
  start_watchdog(running, kSignInRequestId, serial, services.watchdog);

  std::optional<std::string> captured;
  acp::AcpConnection connection(
      started->stdin_pipe.get(), started->stdout_pipe.get(),
      [&](std::string_view line) { return open_sign_in_url(line, captured, launcher); }, true);
  auto authenticated = acp::authenticate(connection);

  // Clean-up, whatever the outcome: the server never outlives the sign-in.
  started->stdin_pipe = platform::files::UniqueFd();
  // A successful take means that the entry was still this run's, so the kill falls to this call;
  // otherwise the entry has already been claimed elsewhere. Waiting comes after the kill, because
  // a pid stays reserved until its process is reaped.
  if (running->take(kSignInRequestId, serial)) processes.kill(pid);
  processes.wait(pid);

  // A server that quit before answering: the browser sign-in was closed or
  // ran out of time.
  if (!authenticated) return base::fail(connection.ended ? std::string(kSignInCancelled) : authenticated.error());
  if (!signed_in()) return base::fail(kNoCredentialStored);
  restrict_credential();
  RuntimeStatus out = status();
  out.authorization_url = std::move(captured);
  return out;
}

base::Result<RuntimeStatus> sign_out() {
  auto profile = profile_dir();
  if (!profile) return std::unexpected(profile.error());
  std::error_code ec;
  for (const fs::directory_entry& entry : platform::files::folder_entries(*profile / "antigravity-acp", ec)) {
    if (entry.path().filename() == "settings.json") continue;
    std::error_code ignored;
    if (platform::files::is_folder_no_follow(entry.path(), ignored)) continue;
    platform::files::remove(entry.path(), ignored);
  }
  // Read after the deletions, whose errors are dropped: a token file that could not be removed
  // still shows as signed in.
  return status();
}

}  // namespace agents::antigravity
