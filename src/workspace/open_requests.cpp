/*
 * Puts a request to show one item into a small file in the vault and then signals the application,
 * either for an agent (request_open) or for a velkin link (handle_deep_link). Both paths validate
 * first, write the file next and signal last, so that whoever answers the signal finds the request
 * already there. A link is taken apart as plain text by parse_deep_link and acted on only once its
 * id, its host and the active root have passed. Revealing an item in the file manager leaves no
 * request behind.
 */
#include "workspace/open_requests.h"
#include "base/json.h"

#include <fmt/format.h>

#include <system_error>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/path_ops.h"
#include "platform/relative_path.h"
#include "store/open_request_file.h"
#include "store/paths.h"
#include "store/readers.h"
#include "vault/open_store.h"
#include "workspace/agent_visibility.h"

namespace workspace {
namespace {

constexpr std::size_t kMaxLinkIdBytes = 512;

bool known_kind(std::string_view kind) { return kind == "note" || kind == "board" || kind == "file"; }

// The answer -1 marks a character that is no hex digit; form_decode tests for it before it
// combines two digits into a byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hex digits behind it is kept as it stands: "50%" comes out unchanged,
// while "a%2Fb+c" gives "a/b c". The UTF-8 repair waits for the complete byte string because one
// character may be spread over several escapes, as in "%C3%A9".
std::string form_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return base::to_valid_utf8(bytes);
}

// The pointer refers into the caller's vector, which must outlive it; null means that no root has
// the id "default".
const HeadlessRoot* active_root(const std::vector<HeadlessRoot>& roots) {
  for (const auto& root : roots) {
    if (root.id == "default") return &root;
  }
  return nullptr;
}

}  // namespace

base::Json to_json(const WorkspaceOpenRequest& request) {
  return base::Json{{"id", request.id}, {"kind", request.kind}};
}

base::Status write_open_request(const std::filesystem::path& root, std::string_view id, std::string_view kind) {
  return store::write_open_request_file(root, WorkspaceOpenRequest{std::string(id), std::string(kind)});
}

base::Result<base::Json> request_open(OpenRoot& root, std::string_view id, std::string_view kind,
                                      platform::Launcher& launcher) {
  if (!root.is_default()) {
    return base::fail("opening a connected root is not available yet; use the default workspace");
  }
  if (!known_kind(kind)) return base::fail("kind must be note, board, or file");
  if (!item_visible_to_agents(root, id, HeadlessEnvironment::from_process())) return base::fail("item is unavailable to connected agents");
  if (auto written = write_open_request(root.store.root(), id, kind); !written) return base::fail(written.error());
  // When no link can be formed, the fallback merely starts the application: the id and kind still
  // reach it through the request file.
  auto link = deep_link(true, id, kind);
  // The application registers itself for velkin:// links: a running one
  // takes the link (and with it the request) at once, a stopped one is
  // started and takes the request when its main window opens.
  if (auto launched = launcher.open_url(link.value_or("velkin://open")); !launched) {
    return base::fail(fmt::format("launch Velkin: {}", launched.error()));
  }
  return base::Json{{"deepLink", base::value_or_null<base::Json>(link)},
                    {"id", id},
                    {"kind", kind},
                    {"queued", true}};
}

base::Result<std::optional<WorkspaceOpenRequest>> take_open_request(const std::filesystem::path& root) {
  return store::take_open_request_file(root);
}

std::optional<DeepLink> parse_deep_link(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !base::ascii_iequals(url.substr(0, colon), "velkin")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // The fragment is cut off before the query is looked for, so a "?" or "&" behind the "#" has no
  // effect.
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::size_t host_end = rest.find_first_of("/?");
  DeepLink link{.host = std::string(rest.substr(0, host_end)), .id = {}, .kind = {}, .vault = {}};
  std::size_t question = rest.find('?');
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Splitting comes before decoding, so "id=a%26b" gives the id "a&b" and not two members. A
    // name without "=" gets an empty value, which is not the same as an absent one: an empty kind
    // bypasses the default "note" and is then refused as unknown.
    std::size_t eq = piece.find('=');
    std::string name = form_decode(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    if (name == "id") link.id = std::move(value);
    else if (name == "kind") link.kind = std::move(value);
    else if (name == "vault") link.vault = std::move(value);
  }
  return link;
}

bool deep_link_id_acceptable(std::string_view id) {
  if (id.empty() || id.size() > kMaxLinkIdBytes || id.front() == '/') return false;
  return id.find('\\') == std::string_view::npos && !platform::files::has_dot_dot_piece(id) &&
         !base::has_control_character(id);
}

void handle_deep_link(std::string_view url, DeepLinkHost& host) {
  auto link = parse_deep_link(url);
  // The id is tested in its decoded form, so ".." written as "%2E%2E" is refused too.
  if (!link || !link->id || !deep_link_id_acceptable(*link->id)) return;
  if (link->host != "open" && link->host != "reveal") return;
  // Links come from any web page: they act only on the vault the registry
  // names as active, never on a folder the link itself names.
  auto roots = host.registered_roots();
  if (!roots) return;
  const HeadlessRoot* active = active_root(*roots);
  std::error_code ec;
  if (!active || !platform::files::is_directory(active->path, ec)) return;
  if (link->host == "open") {
    std::string kind = link->kind.value_or("note");
    if (!known_kind(kind)) return;
    // After a failed write the window is neither focused nor told, since there would be no new
    // request to take.
    if (!write_open_request(active->path, *link->id, kind)) return;
    host.focus_main_window();
    host.emit_open_request();
    return;
  }
  // The link's vault name can only veto: it is compared with the last component of the active path
  // and never used to pick a folder.
  if (link->vault && *link->vault != active->path.filename().string()) return;
  host.reveal(active->path, *link->id);
}

base::Status reveal_item(const std::filesystem::path& root, std::string_view id, platform::Launcher& launcher) {
  auto store = vault::open_store(root, true);
  if (!store) return base::fail(store.error());
  auto rel = store->resolve_note_rel(id);
  if (!rel) return base::fail(rel.error());
  auto path = store::resolve_in_root(store->root(), *rel);
  if (!path) return base::fail(path.error());
  // The launcher is another program and opens the item by its name.
  return launcher.reveal(path->absolute());
}

}  // namespace workspace
