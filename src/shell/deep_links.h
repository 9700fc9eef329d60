#pragma once
// velkin:// links in the running application. The desktop claims the URL
// scheme "velkin" (its desktop entry's x-scheme-handler/velkin), so a link
// opened anywhere starts velkin with the link as its argument; a velkin that
// is already running receives it from that second launch. Either way each
// link goes, in order, to workspace::handle_deep_link acting on this
// application (workspace/open_requests.h says what the links do).
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"
#include "shell/desktop.h"

namespace shell {

inline constexpr std::string_view kOpenRequestEvent = "velkin:open-request";

// Whether a process argument is a velkin:// link: the scheme "velkin" (any
// case) followed by "://".
bool is_velkin_link(std::string_view argument);

// The velkin:// links among the process's arguments after the program path,
// in order; every other argument is left out.
std::vector<std::string> launch_links(const std::vector<std::string>& args);

// Acts on one link for the running application: the active vault is the
// root "default" of the registered store::CorpusState (none registered:
// the link is dropped), "open" brings the main window forward and emits
// velkin:open-request to it with a null payload, "reveal" shows the file
// through `launcher`. Reports nothing; a link that cannot be acted on is
// dropped without a trace.
void handle_deep_link(Desktop& desktop, std::string_view url, platform::Launcher& launcher);

}  // namespace shell
