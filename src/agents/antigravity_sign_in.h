#pragma once
// Signing in to Google for Antigravity, and signing out.
//
// Sign-in starts the installed server in a private scratch folder, asks it
// to authenticate with "oauth-personal" over the Agent Client Protocol, and
// waits for the answer while the server prints the link of Google's sign-in
// page. The link is opened in the user's browser (through the platform
// launcher) only when it is Google's OAuth page asking for an authorization
// code that is to be sent back to this machine: the redirect address is
// read as a URL and its host must be exactly 127.0.0.1, so no text that
// merely begins like a loopback address (a user part, a longer host) can send
// the code elsewhere. The server stores its credential itself; it is then
// made readable by its owner only.
//
// The running server is registered under "antigravity:sign-in" in the
// running-children map shared with the agent runs, so `cli_cancel` with that
// id ends it, and a watchdog kills it after five minutes. A server that
// ends, is cancelled or times out makes the sign-in fail with
// kSignInCancelled; it never outlives the call.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "agents/antigravity_status.h"
#include "agents/running_children.h"
#include "base/result.h"
#include "platform/launcher.h"

namespace agents::antigravity {

inline constexpr const char* kSignInRequestId = "antigravity:sign-in";
// Google's OAuth 2.0 authorization endpoint and the query mark: 45 bytes.
inline constexpr std::string_view kAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth?";

inline constexpr const char* kInstallFirst = "Install the Antigravity runtime first.";
inline constexpr const char* kUnexpectedSignInUrl =
    "Antigravity returned an unexpected sign-in URL; refusing to open it";
inline constexpr const char* kSignInCancelled = "Google sign-in was cancelled or timed out. Start sign-in again.";
inline constexpr const char* kNoCredentialStored =
    "The agent finished sign-in but stored no credential. Start sign-in again.";

// Whether the link is one to open: 1 to 16384 bytes of valid UTF-8 without
// white space or control characters, beginning with kAuthorizationEndpoint,
// whose query (split at "&", each field at its first "=") holds
// "response_type" once, with the value "code", and "redirect_uri" once,
// whose value, percent-decoded once, is an http URL without a user part
// whose host is 127.0.0.1.
bool is_expected_sign_in_url(std::string_view url);

// The line handler of the sign-in connection. A line that does not begin
// with the server's link text (acp::kSignInLinkPrefix) is ignored; a link
// that is_expected_sign_in_url refuses ends the sign-in with
// kUnexpectedSignInUrl; an accepted one is opened with `launcher` ("couldn't
// open the browser: {}" when that fails) and becomes `captured`.
std::optional<std::string> open_sign_in_url(std::string_view line, std::optional<std::string>& captured,
                                            platform::Launcher& launcher);

struct SignInServices {
  platform::Launcher* launcher = nullptr;  // the system's launcher when none
  // How long the user has to finish the browser sign-in.
  std::chrono::nanoseconds watchdog = std::chrono::seconds(300);
};

// The interactive sign-in; blocks until the server answers, ends or is
// killed. The status record, with "authorizationUrl" when a page was opened.
// Errors: "HOME is not set", kInstallFirst, "couldn't create a scratch
// directory: {}", "create {}: {}", "couldn't launch the Antigravity agent:
// {}", "the agent did not open stdin", "the agent did not open stdout",
// kUnexpectedSignInUrl, "couldn't open the browser: {}", kSignInCancelled,
// kNoCredentialStored, or the protocol's own sentence.
base::Result<RuntimeStatus> sign_in(const RunningChildrenHandle& running, const SignInServices& services = {});

// Deletes every file of the server's state folder but "settings.json"
// (sub-folders stay; errors are ignored) and answers the status record.
// Error: "HOME is not set".
base::Result<RuntimeStatus> sign_out();

}  // namespace agents::antigravity
