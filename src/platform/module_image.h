#pragma once
// A shared module the program carries inside its own file, loaded only when
// some rare path needs it: the libraries it links (the window system, say)
// are mapped by the processes that take that path and by no other. The
// module is opened from an anonymous in-memory file, so the installed
// program stays one file that the self-updater replaces as a whole.
//
// The module's undefined symbols are resolved against the program, which
// exports what the module uses; one copy of every shared object lives in the
// process either way.
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

class ModuleImage {
 public:
  // The opened module; its handle stays open until the process ends (the
  // module's code may run until then).
  explicit ModuleImage(void* handle) : handle_(handle) {}

  // The address of an exported symbol. Error: "the {name} module has no
  // symbol {symbol}".
  base::Result<void*> symbol(std::string_view module_name, const char* symbol) const;

 private:
  void* handle_;
};

// Opens the module whose file bytes are `image`, every symbol resolved at
// once. Errors: "cannot load the {name} module: {reason}" with the system's
// error text or the dynamic loader's sentence (an empty image says so).
base::Result<ModuleImage> open_module_image(std::span<const unsigned char> image, std::string_view name);

}  // namespace platform
