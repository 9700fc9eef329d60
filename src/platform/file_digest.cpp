/*
 * Computes a file's SHA-256 as lowercase hex by feeding it to libcrypto piece by piece, so memory
 * use does not grow with the file. Any failure to open, read or hash ends the call with an error,
 * never a partial digest.
 */
#include "platform/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "platform/beneath.h"

namespace platform {

base::Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  platform::files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return base::fail(base::system_error_text(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return base::fail("the SHA-256 digest could not be set up");
  }
  // 1 << 20 is 1 MiB, kept on the heap rather than the stack.
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::system_error_text(errno));
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) {
      return base::fail("the SHA-256 digest failed");
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return base::fail("the SHA-256 digest failed");
  std::string hex;
  hex.reserve(length * 2);
  // The 02 keeps leading zeros: byte 10 becomes "0a", so 32 digest bytes give 64 characters.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace platform
