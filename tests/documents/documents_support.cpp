#include "documents_support.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <zip.h>

#include <memory>

namespace documents_test {

namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void quiet_poppler(const std::string&, void*) {}

}  // namespace

std::string pdf_with_pages(const std::vector<std::string>& pages) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, 612, 792);
  cairo_t* cr = cairo_create(surface);
  for (const std::string& text : pages) {
    if (!text.empty()) {
      cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 14);
      cairo_move_to(cr, 72, 100);
      cairo_show_text(cr, text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

std::optional<std::vector<std::string>> pdf_page_texts(std::string_view pdf) {
  poppler::set_debug_error_function(quiet_poppler, nullptr);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!document) return std::nullopt;
  std::vector<std::string> pages;
  for (int i = 0; i < document->pages(); ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    poppler::byte_array utf8 = page ? page->text().to_utf8() : poppler::byte_array();
    pages.emplace_back(utf8.data(), utf8.size());
  }
  return pages;
}

std::optional<std::string> zip_entry(std::string_view package, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) return std::nullopt;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return std::nullopt;
  }
  std::optional<std::string> out;
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) == 0) {
    if (zip_file_t* file = zip_fopen(archive, name, 0)) {
      std::string bytes(stat.size, '\0');
      if (zip_fread(file, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) out = std::move(bytes);
      zip_fclose(file);
    }
  }
  zip_close(archive);
  return out;
}

}  // namespace documents_test
