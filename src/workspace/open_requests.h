#pragma once
// Open requests: how an outside agent, a script or a link asks the running
// application to bring one item of the active vault to the front. The
// request is one small file, .velkin/workspace-open.json ({"id","kind"},
// compact), replaced atomically by every writer; the application's main
// window takes it (reads and deletes it) and opens the item.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "platform/launcher.h"
#include "store/open_request_file.h"
#include "workspace/agent_roots.h"

namespace workspace {

// The file and its reading and writing are the store's
// (store/open_request_file.h).
inline constexpr std::string_view kOpenRequestFile = store::kOpenRequestRel;

using WorkspaceOpenRequest = store::OpenRequest;

// Writes the request into the root's .velkin folder (created when missing)
// through a temporary sibling. Errors: the path refusals, the system's error
// text when the folder cannot be made, the atomic writer's sentence.
base::Status write_open_request(const std::filesystem::path& root, std::string_view id, std::string_view kind);

// The `open` verb: checks the item, writes the request and asks the desktop
// to start the application with the item's link. Answers
// {"deepLink","id","kind","queued":true}. Errors: "opening a connected root
// is not available yet; use the default workspace", "kind must be note,
// board, or file", "item is unavailable to connected agents", "launch
// Velkin: {}" (the request stays written).
base::Result<base::Json> request_open(OpenRoot& root, std::string_view id, std::string_view kind,
                                      platform::Launcher& launcher);

// Takes the waiting request, if any. The file is first renamed to a private
// name, so a request written while this one is read stays in the slot and is
// never deleted unseen. Errors: "read open request: {}",
// "invalid open request: {}" and "consume open request: {}"; after any of
// them the request goes back to the slot unless a newer one is there.
base::Result<std::optional<WorkspaceOpenRequest>> take_open_request(const std::filesystem::path& root);

// {"id","kind"}.
base::Json to_json(const WorkspaceOpenRequest& request);

// What a velkin:// link may act on and do in the application.
class DeepLinkHost {
 public:
  virtual ~DeepLinkHost() = default;
  // The registered vault roots, the active vault being the one with id
  // "default"; an error when the registry cannot be read.
  virtual base::Result<std::vector<HeadlessRoot>> registered_roots() = 0;
  virtual void focus_main_window() = 0;
  virtual void emit_open_request() = 0;  // "velkin:open-request" to the main window
  // Shows the item's file of the root in the file manager.
  virtual void reveal(const std::filesystem::path& root, std::string_view id) = 0;
};

// A link's query members, decoded as a form: "+" is a space, percent escapes
// decoded, invalid UTF-8 replaced; the last of a repeated name wins.
struct DeepLink {
  std::string host;
  std::optional<std::string> id;
  std::optional<std::string> kind;
  std::optional<std::string> vault;
};
std::optional<DeepLink> parse_deep_link(std::string_view url);

// Whether a link's id may be acted on: 1 to 512 bytes, not beginning "/", no
// ".." component, no backslash, no control character.
bool deep_link_id_acceptable(std::string_view id);

// Handles velkin://open?id=…&kind=… (writes the request into the active
// vault, focuses the main window, tells it) and velkin://reveal?id=…&vault=…
// (reveals the item's file when `vault`, if given, names the active vault's
// folder). Acts only on the active vault as the registry lists it; anything
// else is ignored without a trace.
void handle_deep_link(std::string_view url, DeepLinkHost& host);

// Reveals an item (note id or vault-relative path) of `root` with the
// launcher, after resolving it inside the root. Failures are returned.
base::Status reveal_item(const std::filesystem::path& root, std::string_view id, platform::Launcher& launcher);

}  // namespace workspace
