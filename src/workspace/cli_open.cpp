// open: leave an open request for the running application and wake it.
#include "platform/launcher.h"
#include "base/json.h"
#include "workspace/cli_operations.h"
#include "workspace/cli_resolve.h"
#include "workspace/open_requests.h"

namespace workspace::cli_ops {

Reply open_item(const RootId& root, const std::string& id, const std::string& kind) {
  auto item = resolve_for_cli(root, id);
  if (!item) return base::fail(item.error());
  return request_open(item->root, item->id, kind, platform::system_launcher());
}

}  // namespace workspace::cli_ops
