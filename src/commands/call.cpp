#include "commands/call.h"
#include "base/json.h"

namespace commands {

base::Result<Channel> Call::channel(std::string_view key) const {
  std::function<base::Result<Json>(const Json&)> reader = [](const Json& v) -> base::Result<Json> {
    if (v.is_string() || v.is_number_unsigned()) return v;
    // The desktop bridge passes the page's channel as {"__velkinChannel": n}
    // stamped with the page's window; the host sends to it in that form.
    if (v.is_object() && v.contains("__velkinChannel") && v["__velkinChannel"].is_number_unsigned()) return v;
    return base::fail(invalid_type(v, "a channel reference"));
  };
  auto reference = read_arg_with<Json>(args_, command_, key, reader);
  if (!reference) return base::fail(std::move(reference.error()));
  return Channel(*host_, std::move(*reference));
}

}  // namespace commands
