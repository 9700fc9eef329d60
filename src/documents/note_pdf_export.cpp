#include "documents/note_pdf_export.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <memory>

#include "base/unicode.h"
#include "documents/note_pdf_text.h"

namespace document_conversion {

namespace {

namespace fs = std::filesystem;

// US Letter in points, three-quarter-inch margins.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kMargin = 54;
constexpr const char* kFont = "Sans 11";

struct Sink {
  std::string bytes;
  std::size_t limit = 0;
  bool over = false;
};

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
  auto& sink = *static_cast<Sink*>(closure);
  if (sink.bytes.size() + length > sink.limit) {
    sink.over = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  sink.bytes.append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, Freer<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Freer<cairo_t, cairo_destroy>>;

void unref_object(PangoLayout* layout) { g_object_unref(layout); }
using Layout = std::unique_ptr<PangoLayout, Freer<PangoLayout, unref_object>>;

// Lays the whole text out at the page's width and prints it line by line,
// starting a new page whenever the next line would cross the bottom margin.
void print_lines(cairo_t* cr, PangoLayout* layout) {
  const double bottom = kPageHeight - kMargin;
  double page_top = 0;  // layout position, in points, of the current page's first line
  bool page_has_lines = false;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double top = pango_units_to_double(logical.y);
    const double height = pango_units_to_double(logical.height);
    if (page_has_lines && kMargin + (top - page_top) + height > bottom) {
      cairo_show_page(cr);
      page_top = top;
      page_has_lines = false;
    }
    const double baseline = pango_units_to_double(pango_layout_iter_get_baseline(iter));
    cairo_move_to(cr, kMargin + pango_units_to_double(logical.x), kMargin + (baseline - page_top));
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    page_has_lines = true;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

}  // namespace

base::Result<std::string> typeset_text_pdf(std::string_view title, std::string_view text, bool bold_first_line,
                                           std::size_t limit) {
  Sink sink;
  sink.limit = limit;
  {
    Surface surface(cairo_pdf_surface_create_for_stream(write_to_sink, &sink, kPageWidth, kPageHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return base::fail(std::string(kNotAPdf));
    std::string shown_title = base::to_valid_utf8(title);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, shown_title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Velkin");
    Context cr(cairo_create(surface.get()));
    Layout layout(pango_cairo_create_layout(cr.get()));
    PangoFontDescription* font = pango_font_description_from_string(kFont);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_width(layout.get(), pango_units_from_double(kPageWidth - 2 * kMargin));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    std::string body = base::to_valid_utf8(text);
    pango_layout_set_text(layout.get(), body.data(), static_cast<int>(body.size()));
    if (bold_first_line) {
      auto end = body.find('\n');
      PangoAttrList* attributes = pango_attr_list_new();
      PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
      bold->start_index = 0;
      bold->end_index = static_cast<guint>(end == std::string::npos ? body.size() : end);
      pango_attr_list_insert(attributes, bold);
      PangoAttribute* larger = pango_attr_scale_new(1.3);
      larger->start_index = 0;
      larger->end_index = bold->end_index;
      pango_attr_list_insert(attributes, larger);
      pango_layout_set_attributes(layout.get(), attributes);
      pango_attr_list_unref(attributes);
    }
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    print_lines(cr.get(), layout.get());
    cr.reset();
    cairo_surface_finish(surface.get());
    if (sink.over) return base::fail(std::string(kPdfTooLarge));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return base::fail(std::string(kNotAPdf));
  }
  if (sink.bytes.size() <= 4 || !sink.bytes.starts_with("%PDF-")) return base::fail(std::string(kNotAPdf));
  return std::move(sink.bytes);
}

base::Result<std::string> export_note_pdf_bytes(const fs::path& vault_root, const std::optional<fs::path>& runtime_root,
                                                std::string_view title, std::string_view markdown,
                                                const ThemedPdfRenderer& themed) {
  if (runtime_root && themed) {
    ThemedPdf rendered = themed(vault_root, *runtime_root, title, markdown);
    if (rendered && *rendered) return std::move(**rendered);
    if (rendered) {
      std::fprintf(stderr, "themed PDF export unavailable, using plain text: %s\n", rendered->error().c_str());
      std::fflush(stderr);
    }
  }
  auto text = note_plain_text(title, markdown);
  if (!text) return base::fail(std::move(text.error()));
  return typeset_text_pdf(title, *text, !base::trim(title).empty());
}

}  // namespace document_conversion
