#include "platform/module_image.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/sys_error.h"

namespace platform {
namespace {

// Kernels that refuse to run code from in-memory files unless asked at
// creation know this flag; older ones refuse the flag itself.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

base::Result<ModuleImage> load_failure(std::string_view name, std::string_view reason) {
  return base::fail(fmt::format("cannot load the {} module: {}", name, reason));
}

}  // namespace

base::Result<void*> ModuleImage::symbol(std::string_view module_name, const char* symbol) const {
  void* address = ::dlsym(handle_, symbol);
  if (address == nullptr) return base::fail(fmt::format("the {} module has no symbol {}", module_name, symbol));
  return address;
}

base::Result<ModuleImage> open_module_image(std::span<const unsigned char> image, std::string_view name) {
  if (image.empty()) return load_failure(name, "this build carries no module");
  std::string label(name);
  int fd = ::memfd_create(label.c_str(), MFD_CLOEXEC | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create(label.c_str(), MFD_CLOEXEC);
  if (fd < 0) return load_failure(name, base::system_error_text(errno));
  const unsigned char* next = image.data();
  std::size_t left = image.size();
  while (left > 0) {
    ssize_t written = ::write(fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : EIO;
      ::close(fd);
      return load_failure(name, base::system_error_text(error));
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  // The loader maps the file by its name under /proc; the mapping keeps the
  // contents once the descriptor is closed.
  std::string path = fmt::format("/proc/self/fd/{}", fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return load_failure(name, why != nullptr ? why : "the dynamic loader refused it");
  }
  return ModuleImage(handle);
}

}  // namespace platform
