// The libcrypto functions the program calls (Base64 for bookmarks, SHA-256
// for file digests and the welcome lessons), each forwarding to libcrypto
// opened on first use (lazy_library.h). libcrypto is large and carries tens
// of thousands of relocations that the loader would otherwise apply at the
// start of every run, while most command-line verbs never hash or encode
// anything. Without libcrypto every call fails the way libcrypto's own
// failures do (a null pointer, 0 or -1), and the callers answer their
// sentences.
#include <openssl/evp.h>

#include "platform/lazy_library.h"

namespace {

constexpr const char* kCrypto = "libcrypto.so.3";

#define VELKIN_CRYPTO(name) \
  static auto* const real = platform::lazy_function<decltype(::name)>(kCrypto, #name)

}  // namespace

// Hidden: a program that also links libcrypto (the tests of the window system)
// keeps the library's own functions for the library and its other users,
// and these forwarders for our calls alone.
#pragma GCC visibility push(hidden)
extern "C" {

int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n) {
  VELKIN_CRYPTO(EVP_EncodeBlock);
  return real != nullptr ? real(t, f, n) : -1;
}

int EVP_DecodeBlock(unsigned char* t, const unsigned char* f, int n) {
  VELKIN_CRYPTO(EVP_DecodeBlock);
  return real != nullptr ? real(t, f, n) : -1;
}

const EVP_MD* EVP_sha256(void) {
  VELKIN_CRYPTO(EVP_sha256);
  return real != nullptr ? real() : nullptr;
}

EVP_MD_CTX* EVP_MD_CTX_new(void) {
  VELKIN_CRYPTO(EVP_MD_CTX_new);
  return real != nullptr ? real() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
  VELKIN_CRYPTO(EVP_MD_CTX_free);
  if (real != nullptr) real(context);
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
  VELKIN_CRYPTO(EVP_DigestInit_ex);
  return real != nullptr ? real(context, type, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count) {
  VELKIN_CRYPTO(EVP_DigestUpdate);
  return real != nullptr ? real(context, data, count) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
  VELKIN_CRYPTO(EVP_DigestFinal_ex);
  return real != nullptr ? real(context, digest, size) : 0;
}

int EVP_Digest(const void* data, size_t count, unsigned char* digest, unsigned int* size, const EVP_MD* type,
               ENGINE* engine) {
  VELKIN_CRYPTO(EVP_Digest);
  return real != nullptr ? real(data, count, digest, size, type, engine) : 0;
}

}  // extern "C"
#pragma GCC visibility pop
