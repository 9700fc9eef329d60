#include "shell/deep_links.h"

#include "base/json.h"
#include "base/unicode.h"
#include "shell/windows.h"
#include "store/corpus_state.h"
#include "workspace/open_requests.h"

namespace shell {
namespace {

// The workspace's link handler acting on the desktop and its vault registry.
class DesktopLinkHost final : public workspace::DeepLinkHost {
 public:
  DesktopLinkHost(Desktop& desktop, platform::Launcher& launcher) : desktop_(desktop), launcher_(launcher) {}

  // The registry is looked up at each call, and the answer is either one writable default root or
  // an error.
  base::Result<std::vector<workspace::HeadlessRoot>> registered_roots() override {
    auto registry = desktop_.states().find<store::CorpusState>();
    if (!registry) return base::fail("the vault registry is not ready");
    auto path = registry->default_root_path();
    if (!path) return base::fail(path.error());
    return std::vector<workspace::HeadlessRoot>{
        {.id = "default", .label = "Notes", .path = *path, .read_only = false, .is_default = true}};
  }
  void focus_main_window() override { shell::focus_main_window(desktop_); }
  void emit_open_request() override { desktop_.emit_to(kMainWindow, kOpenRequestEvent, base::OrderedJson(nullptr)); }
  void reveal(const std::filesystem::path& root, std::string_view id) override {
    (void)workspace::reveal_item(root, id, launcher_);
  }

 private:
  Desktop& desktop_;
  platform::Launcher& launcher_;
};

}  // namespace

bool is_velkin_link(std::string_view argument) {
  constexpr std::string_view scheme = "velkin";
  return argument.size() > scheme.size() + 3 && base::ascii_iequals(argument.substr(0, scheme.size()), scheme) &&
         argument.substr(scheme.size(), 3) == "://";
}

std::vector<std::string> launch_links(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  // Starts at 1 to skip the program path; an empty list gives no links.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_velkin_link(args[i])) links.push_back(args[i]);
  }
  return links;
}

void handle_deep_link(Desktop& desktop, std::string_view url, platform::Launcher& launcher) {
  DesktopLinkHost host(desktop, launcher);
  workspace::handle_deep_link(url, host);
}

}  // namespace shell
