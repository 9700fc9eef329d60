/*
 * Builds PDFs in memory and opens PDFs and ZIP packages again, so tests need no fixture files.
 * Both builders have cairo append to a local string, which is complete only once the surface is
 * finished; the readers answer with nothing when the bytes cannot be opened. The whole-layout
 * builder is a yardstick: it lays a text out in one piece, and tests compare a PDF from elsewhere
 * with it.
 */
#include "documents_support.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace documents_test {

namespace {

// Cairo calls this for each piece of output. The closure is the caller's string, which has to
// outlive the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Swallows poppler's messages, which would otherwise go to standard error when a test reads a
// broken PDF.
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
    // Empty entries get here too, so the PDF has as many pages as the list has entries.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the rest of the document through append_bytes, so it must come before the
  // string is returned.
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
    // A page that cannot be created counts as empty text, so the later pages keep their index.
    poppler::byte_array utf8 = page ? page->text().to_utf8() : poppler::byte_array();
    pages.emplace_back(utf8.data(), utf8.size());
  }
  return pages;
}

std::string whole_layout_pdf(std::string_view title, std::string_view text, bool bold_first_line) {
  constexpr double kWidth = 612, kHeight = 792, kMargin = 54;
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, kWidth, kHeight);
  const std::string shown_title(title);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, shown_title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Velkin");
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 11");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, pango_units_from_double(kWidth - 2 * kMargin));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  if (bold_first_line) {
    // Without a line feed, find() gives npos, the largest value, and min() brings it down to the
    // text's length. For "Only\n" the end is 4, so the line feed itself is not styled.
    const auto end = std::min(text.find('\n'), text.size());
    PangoAttrList* attributes = pango_attr_list_new();
    PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
    bold->start_index = 0;
    bold->end_index = static_cast<guint>(end);
    // The list takes over the attribute, and the layout later holds its own reference to the list,
    // so one unref is all the cleanup there is.
    pango_attr_list_insert(attributes, bold);
    PangoAttribute* larger = pango_attr_scale_new(1.3);
    larger->start_index = 0;
    larger->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attributes, larger);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  double page_top = 0;
  bool page_has_lines = false;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double top = pango_units_to_double(logical.y);
    // Lines may reach down to 792 - 54 = 738 points, which leaves 684 a page. Asking for
    // page_has_lines first keeps a line taller than that from leaving a blank page before it.
    if (page_has_lines && kMargin + (top - page_top) + pango_units_to_double(logical.height) > kHeight - kMargin) {
      cairo_show_page(cr);
      // Positions run on through the whole layout, so the first line's top is taken off to begin
      // again at the margin.
      page_top = top;
      page_has_lines = false;
    }
    const double baseline = pango_units_to_double(pango_layout_iter_get_baseline(iter));
    cairo_move_to(cr, kMargin + pango_units_to_double(logical.x), kMargin + (baseline - page_top));
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    page_has_lines = true;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  cairo_destroy(cr);
  // This also writes the last page, which the loop leaves open.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

std::string without_creation_date(std::string_view pdf) {
  std::string out(pdf);
  const auto at = out.find("/CreationDate (");
  if (at != std::string::npos) out.erase(at, out.find(')', at) + 1 - at);
  return out;
}

std::optional<std::string> zip_entry(std::string_view package, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  // The zero leaves the bytes with the caller, so they must stay valid until the archive is
  // closed.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) return std::nullopt;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    // A failed open leaves the source to the caller; after a successful one, zip_close releases
    // it.
    zip_source_free(source);
    return std::nullopt;
  }
  std::optional<std::string> out;
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) == 0) {
    if (zip_file_t* file = zip_fopen(archive, name, 0)) {
      std::string bytes(stat.size, '\0');
      // Only a complete read counts; a short one leaves the result empty.
      if (zip_fread(file, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) out = std::move(bytes);
      zip_fclose(file);
    }
  }
  zip_close(archive);
  return out;
}

}  // namespace documents_test
