#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace platform {

void* lazy_symbol(const char* soname, const char* symbol) {
  static std::mutex mutex;
  static auto* handles = new std::map<std::string, void*>();  // left to the exit
  void* handle = nullptr;
  bool known = false;
  {
    std::lock_guard lock(mutex);
    if (auto found = handles->find(soname); found != handles->end()) {
      handle = found->second;
      known = true;
    }
  }
  if (!known) {
    // Opened outside the lock: loading runs the library's constructors (and
    // those of what it brings), which take locks of their own, such as
    // GLib's type lock; holding ours meanwhile would order the two against
    // a thread that calls a forwarder while it holds one of theirs. Two
    // threads may both open it; the loader counts both, and one is kept.
    void* opened = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    std::lock_guard lock(mutex);
    auto [found, inserted] = handles->emplace(soname, opened);
    if (inserted && opened == nullptr) {
      const char* why = ::dlerror();
      std::fprintf(stderr, "velkin: cannot open the library %s: %s\n", soname, why != nullptr ? why : "not found");
    }
    handle = found->second;
  }
  return handle != nullptr ? ::dlsym(handle, symbol) : nullptr;
}

}  // namespace platform
