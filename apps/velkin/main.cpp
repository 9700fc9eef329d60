/*
 * Gives the shared process entry a callback that starts the application: it opens the embedded
 * module image, looks up its entry and calls it. A failure at either lookup step prints one
 * sentence and returns the fatal-start status.
 */
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "desktop_module.h"
#include "platform/module_image.h"
#include "shell/process_entry.h"

// The desktop module's bytes (desktop_module_image.cpp).
extern "C" const unsigned char velkin_desktop_module_image[];
extern "C" const unsigned char velkin_desktop_module_image_end[];

namespace {

constexpr std::string_view kModuleName = "desktop";

int fatal(const std::string& sentence) {
  std::fprintf(stderr, "velkin: %s\n", sentence.c_str());
  std::fflush(stderr);
  return shell::kFatalStartStatus;
}

// Loads the desktop module only now, when the arguments ask for the
// application, and hands it the arguments.
int run_desktop(const std::vector<std::string>& args) {
  // The symbols mark the first byte and one past the last, so their distance is the image's
  // length.
  std::span<const unsigned char> image(velkin_desktop_module_image, velkin_desktop_module_image_end);
  auto module = platform::open_module_image(image, kModuleName);
  if (!module) return fatal(module.error());
  auto entry = module->symbol(kModuleName, kDesktopEntrySymbol);
  if (!entry) return fatal(entry.error());
  // The pointers borrow from args, which outlives the call; argc leaves out the closing null.
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // Nothing checks this cast: the module's function must keep DesktopMain's signature.
  return reinterpret_cast<DesktopMain*>(*entry)(static_cast<int>(args.size()), argv.data());
}

}  // namespace

int main(int argc, char** argv) { return shell::process_main(argc, argv, run_desktop); }
