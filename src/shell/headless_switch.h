#pragma once
// The choice between the two faces of the velkin executable: a workspace verb
// as the first argument runs one headless operation and exits; anything else
// starts the desktop application. The headless path creates no window, event
// loop or application state, and initialises no GUI library.
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace shell {

// Compared byte for byte with the argument after the program path: no case
// folding, no prefixes, no trimming, and no other position is examined.
inline constexpr std::array<std::string_view, 14> kHeadlessVerbs{
    "-h", "--help", "help", "mcp", "main", "open", "boards",
    "roots", "notes", "views", "agent", "status", "rename", "folders",
};

bool is_headless_verb(std::string_view argument);

// A desktop launch argument, never a verb: the windows' web views may be
// driven by a WebDriver session (WebKitWebDriver starts the application with
// it for the front end's end-to-end tests). Without it automation stays off.
inline constexpr std::string_view kAutomationArgument = "--automation";

// Whether the arguments (program path first) ask for automation; compared
// byte for byte, in any position after the program path.
bool automation_requested(const std::vector<std::string>& args);

// The pretty standard-output text of a headless result: two-space indentation,
// keys in ascending byte order, non-ASCII as UTF-8, one line feed; JSON null
// prints nothing at all.
std::string headless_output(const base::Json& value);

// The standard-error line of a failure: {"error":"<sentence>","ok":false} and
// one line feed, the sentence escaped as a JSON string.
std::string headless_error_line(std::string_view sentence);

using HeadlessRunner = std::function<base::Result<base::Json>(std::span<const std::string>)>;

// `args` holds the program path first. No status when the arguments do not
// ask for the headless command line; otherwise the runner's output is written
// to `out` or `err` and the status is 0 (success) or 1 (failure).
std::optional<int> run_headless_if_requested(const std::vector<std::string>& args, const HeadlessRunner& runner,
                                             std::FILE* out, std::FILE* err);

// The production form: workspace::run_cli, standard output and error.
std::optional<int> run_headless_if_requested(const std::vector<std::string>& args);

}  // namespace shell
