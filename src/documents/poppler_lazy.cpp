// The poppler C++ functions the PDF text reader calls, each forwarding to
// libpoppler-cpp opened on first use (document_libraries.h). Its interface
// is C++, so each forwarder is defined under the function's linker name as a
// plain function taking the object first (how the Itanium C++ ABI passes a
// member function's object): the reader's calls land here, and no member of
// poppler's classes is defined twice. The names are those the reader's
// object file asks for (`nm -u`); a poppler of another ABI has another
// soname. Without the library every call answers a failure value (no
// document, no page), and the reader says the library is missing first.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cstdlib>
#include <string>

#include "documents/document_libraries.h"
#include "platform/lazy_library.h"

namespace {

constexpr const char* kPopplerCpp = "libpoppler-cpp.so.0";

#define VELKIN_POPPLER(type, symbol) static auto* const real = platform::lazy_function<type>(kPopplerCpp, symbol)

#define VELKIN_STRING "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"
constexpr const char* kLoadFromRawData =
    "_ZN7poppler8document18load_from_raw_dataEPKciRK" VELKIN_STRING "SA_";

}  // namespace

// The forwarders, under the linker names of poppler's functions.
void velkin_poppler_set_debug_error_function(poppler::debug_func function, void* closure) __asm__(
    "_ZN7poppler24set_debug_error_functionEPFvRK" VELKIN_STRING "PvES8_");
poppler::document* velkin_poppler_load_from_raw_data(const char* data, int length, const std::string& owner_password,
                                                     const std::string& user_password)
    __asm__("_ZN7poppler8document18load_from_raw_dataEPKciRK" VELKIN_STRING "SA_");
bool velkin_poppler_document_unlock(poppler::document* self, const std::string& owner_password,
                                    const std::string& user_password)
    __asm__("_ZN7poppler8document6unlockERK" VELKIN_STRING "S8_");
void velkin_poppler_document_destroy(poppler::document* self) __asm__("_ZN7poppler8documentD1Ev");
bool velkin_poppler_document_is_locked(const poppler::document* self) __asm__("_ZNK7poppler8document9is_lockedEv");
int velkin_poppler_document_pages(const poppler::document* self) __asm__("_ZNK7poppler8document5pagesEv");
poppler::page* velkin_poppler_document_create_page(const poppler::document* self, int index)
    __asm__("_ZNK7poppler8document11create_pageEi");
void velkin_poppler_page_destroy(poppler::page* self) __asm__("_ZN7poppler4pageD1Ev");
poppler::ustring velkin_poppler_page_text(const poppler::page* self, const poppler::rectf& rect)
    __asm__("_ZNK7poppler4page4textERKNS_9rectangleIdEE");
poppler::byte_array velkin_poppler_ustring_to_utf8(const poppler::ustring* self)
    __asm__("_ZNK7poppler7ustring7to_utf8Ev");
void velkin_poppler_ustring_destroy(poppler::ustring* self) __asm__("_ZN7poppler7ustringD1Ev");

namespace documents {

bool pdf_reader_opens() { return platform::lazy_symbol(kPopplerCpp, kLoadFromRawData) != nullptr; }

}  // namespace documents

void velkin_poppler_set_debug_error_function(poppler::debug_func function, void* closure) {
  VELKIN_POPPLER(void(poppler::debug_func, void*), "_ZN7poppler24set_debug_error_functionEPFvRK" VELKIN_STRING "PvES8_");
  if (real != nullptr) real(function, closure);
}

poppler::document* velkin_poppler_load_from_raw_data(const char* data, int length, const std::string& owner_password,
                                                     const std::string& user_password) {
  VELKIN_POPPLER(poppler::document*(const char*, int, const std::string&, const std::string&), kLoadFromRawData);
  return real != nullptr ? real(data, length, owner_password, user_password) : nullptr;
}

bool velkin_poppler_document_unlock(poppler::document* self, const std::string& owner_password,
                                    const std::string& user_password) {
  VELKIN_POPPLER(bool(poppler::document*, const std::string&, const std::string&),
                 "_ZN7poppler8document6unlockERK" VELKIN_STRING "S8_");
  return real != nullptr ? real(self, owner_password, user_password) : true;  // true: still locked
}

void velkin_poppler_document_destroy(poppler::document* self) {
  VELKIN_POPPLER(void(poppler::document*), "_ZN7poppler8documentD1Ev");
  if (real != nullptr) real(self);
}

bool velkin_poppler_document_is_locked(const poppler::document* self) {
  VELKIN_POPPLER(bool(const poppler::document*), "_ZNK7poppler8document9is_lockedEv");
  return real != nullptr ? real(self) : true;
}

int velkin_poppler_document_pages(const poppler::document* self) {
  VELKIN_POPPLER(int(const poppler::document*), "_ZNK7poppler8document5pagesEv");
  return real != nullptr ? real(self) : 0;
}

poppler::page* velkin_poppler_document_create_page(const poppler::document* self, int index) {
  VELKIN_POPPLER(poppler::page*(const poppler::document*, int), "_ZNK7poppler8document11create_pageEi");
  return real != nullptr ? real(self, index) : nullptr;
}

void velkin_poppler_page_destroy(poppler::page* self) {
  VELKIN_POPPLER(void(poppler::page*), "_ZN7poppler4pageD1Ev");
  if (real != nullptr) real(self);
}

poppler::ustring velkin_poppler_page_text(const poppler::page* self, const poppler::rectf& rect) {
  VELKIN_POPPLER(poppler::ustring(const poppler::page*, const poppler::rectf&),
                 "_ZNK7poppler4page4textERKNS_9rectangleIdEE");
  // No page exists without the library (create_page answers none).
  if (real == nullptr) std::abort();
  return real(self, rect);
}

poppler::byte_array velkin_poppler_ustring_to_utf8(const poppler::ustring* self) {
  VELKIN_POPPLER(poppler::byte_array(const poppler::ustring*), "_ZNK7poppler7ustring7to_utf8Ev");
  return real != nullptr ? real(self) : poppler::byte_array();
}

void velkin_poppler_ustring_destroy(poppler::ustring* self) {
  VELKIN_POPPLER(void(poppler::ustring*), "_ZN7poppler7ustringD1Ev");
  // A ustring is a std::basic_string underneath: without the library (which
  // made every one of them) its own destructor still frees it.
  if (real != nullptr) {
    real(self);
  } else {
    using Base = std::basic_string<unsigned short>;
    static_cast<Base*>(self)->~Base();
  }
}
