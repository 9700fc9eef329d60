#include "shell/process_entry.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "base/unicode.h"
#include "shell/headless_switch.h"
#include "store/corpus_store.h"

namespace shell {

base::Result<std::vector<std::string>> collect_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    std::string arg(argv[i]);
    if (!base::is_valid_utf8(arg)) return base::fail(fmt::format("argument {} is not valid UTF-8", i));
    args.push_back(std::move(arg));
  }
  return args;
}

int process_main(int argc, char** argv, const DesktopEntry& desktop) {
  auto args = collect_arguments(argc, argv);
  if (!args) {
    // Nothing else may start with arguments we cannot represent faithfully.
    std::fputs(fmt::format("velkin: {}\n", args.error()).c_str(), stderr);
    return kFatalStartStatus;
  }
  if (args->size() >= 2 && is_headless_verb((*args)[1]) && (*args)[1] != "mcp") {
    // One answer and out: the stores' caches are left to the exit, and the
    // process ends without running destructors once the answer is out.
    store::leave_caches_to_exit();
    if (auto status = run_headless_if_requested(*args)) {
      std::fflush(nullptr);
      std::_Exit(*status);
    }
  }
  if (auto status = run_headless_if_requested(*args)) return *status;
  return desktop(*args);
}

}  // namespace shell
