#include "documents/note_pdf_export.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/unicode.h"
#include "documents/document_libraries.h"
#include "documents/note_pdf_text.h"

namespace documents {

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

// Where the printing stands, in Pango units from the top of the text as if
// it were laid out whole: the next line's top and the current page's top.
struct Pen {
  std::int64_t next_top = 0;
  std::int64_t page_top = 0;  // position of the current page's first line
  bool page_has_lines = false;
};

double points(std::int64_t units) { return static_cast<double>(units) / PANGO_SCALE; }

// Prints the lines of `layout` that start at or after byte `from` of its
// text, starting a new page whenever the next line would cross the bottom
// margin. The lines are placed as one layout of the whole text places them:
// each right below the one before.
void print_lines(cairo_t* cr, PangoLayout* layout, int from, Pen& pen) {
  const double bottom = kPageHeight - kMargin;
  const std::int64_t base = pen.next_top;  // where this layout's first printed line goes
  std::int64_t origin = -1;                 // and where the layout itself puts it
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    if (line->start_index < from) continue;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    if (origin < 0) origin = logical.y;
    const std::int64_t top_units = base + (logical.y - origin);
    const double top = points(top_units);
    const double height = points(logical.height);
    if (pen.page_has_lines && kMargin + (top - points(pen.page_top)) + height > bottom) {
      cairo_show_page(cr);
      pen.page_top = top_units;
      pen.page_has_lines = false;
    }
    const double baseline = points(base + (pango_layout_iter_get_baseline(iter) - origin));
    cairo_move_to(cr, kMargin + pango_units_to_double(logical.x), kMargin + (baseline - points(pen.page_top)));
    pango_cairo_show_layout_line(cr, line);
    pen.page_has_lines = true;
    pen.next_top = top_units + logical.height;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

// The title's look, bold and larger, over the bytes [from, to) of a layout's
// text; none when the range is empty.
PangoAttrList* title_attributes(std::size_t from, std::size_t to) {
  if (from >= to) return nullptr;
  PangoAttrList* attributes = pango_attr_list_new();
  PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
  bold->start_index = static_cast<guint>(from);
  bold->end_index = static_cast<guint>(to);
  pango_attr_list_insert(attributes, bold);
  PangoAttribute* larger = pango_attr_scale_new(1.3);
  larger->start_index = bold->start_index;
  larger->end_index = bold->end_index;
  pango_attr_list_insert(attributes, larger);
  return attributes;
}

// Prints `text` paragraph by paragraph with one reused layout, so the time
// grows with the text's length (a layout counts the characters before each
// of its paragraphs afresh: one layout of a long text of many paragraphs
// takes time in the square of its length). Each paragraph is broken and placed as one
// layout of the whole text would: at Pango's own paragraph ends, with the
// title's look on the bytes before `title_end`, and a paragraph with no
// strongly directed letter takes the direction of the last one that had one
// — after a right-to-left one, it is laid out behind a right-to-left mark on
// a line of its own, which is not printed.
void print_paragraphs(cairo_t* cr, PangoLayout* layout, std::string_view text, std::size_t title_end) {
  static constexpr std::string_view kRtlMark = "\u200F\n";
  Pen pen;
  bool previous_rtl = false;  // the context's own direction is left to right
  std::string anchored;
  std::size_t start = 0;
  for (;;) {
    int delimiter = 0;
    int next = 0;
    pango_find_paragraph_boundary(text.data() + start, static_cast<int>(text.size() - start), &delimiter, &next);
    const std::string_view paragraph = text.substr(start, static_cast<std::size_t>(delimiter));
    // The direction a layout of the whole text would give the paragraph: it
    // decides with this same (deprecated) call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const PangoDirection direction = pango_find_base_dir(paragraph.data(), static_cast<int>(paragraph.size()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (direction != PANGO_DIRECTION_NEUTRAL) previous_rtl = direction == PANGO_DIRECTION_RTL;
    std::string_view laid = paragraph;
    std::size_t skipped = 0;
    if (direction == PANGO_DIRECTION_NEUTRAL && previous_rtl) {
      anchored.assign(kRtlMark);
      anchored += paragraph;
      laid = anchored;
      skipped = kRtlMark.size();
    }
    PangoAttrList* attributes =
        title_attributes(skipped, skipped + std::min(paragraph.size(), title_end - std::min(title_end, start)));
    pango_layout_set_attributes(layout, attributes);
    if (attributes) pango_attr_list_unref(attributes);
    pango_layout_set_text(layout, laid.data(), static_cast<int>(laid.size()));
    print_lines(cr, layout, static_cast<int>(skipped), pen);
    if (start + static_cast<std::size_t>(delimiter) == text.size()) break;
    start += static_cast<std::size_t>(next);
  }
}

}  // namespace

base::Result<std::string> typeset_text_pdf(std::string_view title, std::string_view text, bool bold_first_line,
                                           std::size_t limit) {
  if (!typesetter_opens()) return base::fail(std::string(kNoTypesetter));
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
    // Pango ends a layout's text at its first NUL, which would silently drop
    // the rest of the note; each NUL is printed as a replacement character.
    for (std::size_t at = body.find('\0'); at != std::string::npos; at = body.find('\0', at + 3))
      body.replace(at, 1, "\xEF\xBF\xBD");
    const std::size_t title_end = bold_first_line ? std::min(body.find('\n'), body.size()) : 0;
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    print_paragraphs(cr.get(), layout.get(), body, title_end);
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

}  // namespace documents
