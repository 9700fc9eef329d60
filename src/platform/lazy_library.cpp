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
  {
    std::lock_guard lock(mutex);
    auto found = handles->find(soname);
    if (found == handles->end()) {
      handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "velkin: cannot open the library %s: %s\n", soname, why != nullptr ? why : "not found");
      }
      found = handles->emplace(soname, handle).first;
    }
    handle = found->second;
  }
  return handle != nullptr ? ::dlsym(handle, symbol) : nullptr;
}

}  // namespace platform
