// The pango and cairo functions the note PDF calls, each forwarding to its
// library opened on first use (document_libraries.h): only the runs that
// typeset a PDF map them and the font, image and X client libraries they
// bring. Without them the surface is never made (a null surface has an
// error status) and the exporter says the typesetter is missing first.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "documents/document_libraries.h"
#include "platform/lazy_library.h"

namespace {

// These names carry the major version, the form a machine has without development packages. The
// function types below come from the headers the program is built with, so name and headers must
// stay at the same major version.
constexpr const char* kCairo = "libcairo.so.2";
constexpr const char* kPango = "libpango-1.0.so.0";
constexpr const char* kPangoCairo = "libpangocairo-1.0.so.0";

// Declares the pointer a wrapper forwards through. Being a static local, it is looked up on the
// first call of that wrapper, once even when threads race, and a null result is kept too, so a
// failed lookup is not repeated there. The type is taken from the header's declaration and the
// symbol text from the same word, so the two cannot drift apart. Inside the wrapper `::name` is
// the wrapper itself, which is harmless because decltype does not call it.
#define VELKIN_FROM(library, name) static auto* const real = platform::lazy_function<decltype(::name)>(library, #name)

}  // namespace

namespace documents {

// Probes one symbol in each of the three libraries and stops at the first that is missing. True
// vouches for these three names only, which is why each wrapper still tests its own pointer.
bool typesetter_opens() {
  return platform::lazy_symbol(kCairo, "cairo_pdf_surface_create_for_stream") != nullptr &&
         platform::lazy_symbol(kPango, "pango_layout_set_text") != nullptr &&
         platform::lazy_symbol(kPangoCairo, "pango_cairo_create_layout") != nullptr;
}

}  // namespace documents

extern "C" {

// The wrappers take the libraries' own names with C linkage, so code written against the usual
// headers reaches them without a change. A signature that differs from the header's does not
// compile.
cairo_surface_t* cairo_pdf_surface_create_for_stream(cairo_write_func_t write_func, void* closure,
                                                     double width_in_points, double height_in_points) {
  VELKIN_FROM(kCairo, cairo_pdf_surface_create_for_stream);
  return real != nullptr ? real(write_func, closure, width_in_points, height_in_points) : nullptr;
}

void cairo_pdf_surface_set_metadata(cairo_surface_t* surface, cairo_pdf_metadata_t metadata, const char* utf8) {
  VELKIN_FROM(kCairo, cairo_pdf_surface_set_metadata);
  if (real != nullptr) real(surface, metadata, utf8);
}

// The fallback has to be an error: CAIRO_STATUS_SUCCESS is zero, so answering a plain 0 here would
// make the missing surface look usable.
cairo_status_t cairo_surface_status(cairo_surface_t* surface) {
  VELKIN_FROM(kCairo, cairo_surface_status);
  return real != nullptr ? real(surface) : CAIRO_STATUS_NULL_POINTER;
}

// Finishing makes cairo write the rest of the PDF through the stream's write function, so the
// closure must still be alive at this call. Destroying only gives up a reference.
void cairo_surface_finish(cairo_surface_t* surface) {
  VELKIN_FROM(kCairo, cairo_surface_finish);
  if (real != nullptr) real(surface);
}

void cairo_surface_destroy(cairo_surface_t* surface) {
  VELKIN_FROM(kCairo, cairo_surface_destroy);
  if (real != nullptr) real(surface);
}

cairo_t* cairo_create(cairo_surface_t* target) {
  VELKIN_FROM(kCairo, cairo_create);
  return real != nullptr ? real(target) : nullptr;
}

void cairo_destroy(cairo_t* cr) {
  VELKIN_FROM(kCairo, cairo_destroy);
  if (real != nullptr) real(cr);
}

void cairo_move_to(cairo_t* cr, double x, double y) {
  VELKIN_FROM(kCairo, cairo_move_to);
  if (real != nullptr) real(cr, x, y);
}

void cairo_set_source_rgb(cairo_t* cr, double red, double green, double blue) {
  VELKIN_FROM(kCairo, cairo_set_source_rgb);
  if (real != nullptr) real(cr, red, green, blue);
}

void cairo_show_page(cairo_t* cr) {
  VELKIN_FROM(kCairo, cairo_show_page);
  if (real != nullptr) real(cr);
}

// The pango_cairo functions live in a library of their own. Naming kPango here would still
// compile, but the lookup could come back null and the wrapper would quietly take its fallback.
PangoLayout* pango_cairo_create_layout(cairo_t* cr) {
  VELKIN_FROM(kPangoCairo, pango_cairo_create_layout);
  return real != nullptr ? real(cr) : nullptr;
}

void pango_cairo_show_layout_line(cairo_t* cr, PangoLayoutLine* line) {
  VELKIN_FROM(kPangoCairo, pango_cairo_show_layout_line);
  if (real != nullptr) real(cr, line);
}

PangoAttrList* pango_attr_list_new(void) {
  VELKIN_FROM(kPango, pango_attr_list_new);
  return real != nullptr ? real() : nullptr;
}

// The list takes over the attribute, so the caller must not destroy it afterwards. Without Pango
// nothing is lost, as the attribute constructors below have then returned null.
void pango_attr_list_insert(PangoAttrList* list, PangoAttribute* attr) {
  VELKIN_FROM(kPango, pango_attr_list_insert);
  if (real != nullptr) real(list, attr);
}

void pango_attr_list_unref(PangoAttrList* list) {
  VELKIN_FROM(kPango, pango_attr_list_unref);
  if (real != nullptr) real(list);
}

PangoAttribute* pango_attr_scale_new(double scale_factor) {
  VELKIN_FROM(kPango, pango_attr_scale_new);
  return real != nullptr ? real(scale_factor) : nullptr;
}

PangoAttribute* pango_attr_weight_new(PangoWeight weight) {
  VELKIN_FROM(kPango, pango_attr_weight_new);
  return real != nullptr ? real(weight) : nullptr;
}

// The pointer type is written out by hand, so it has to be kept equal to this signature. The
// neutral fallback is also Pango's answer for text with no strongly directed letter.
PangoDirection pango_find_base_dir(const gchar* text, gint length) {
  // Named by its type: the declaration is marked deprecated.
  static auto* const real =
      platform::lazy_function<PangoDirection(const gchar*, gint)>(kPango, "pango_find_base_dir");
  return real != nullptr ? real(text, length) : PANGO_DIRECTION_NEUTRAL;
}

// Both results are written on either path, so the caller never reads unset integers. In the
// fallback a length of 12 gives 12 for both, which leaves no text after the first paragraph. It
// copies length as given, so it needs a real byte count and not -1.
void pango_find_paragraph_boundary(const char* text, int length, int* paragraph_delimiter_index,
                                   int* next_paragraph_start) {
  VELKIN_FROM(kPango, pango_find_paragraph_boundary);
  if (real != nullptr) {
    real(text, length, paragraph_delimiter_index, next_paragraph_start);
  } else {
    // One paragraph, the whole text: a caller walking paragraphs ends.
    *paragraph_delimiter_index = length;
    *next_paragraph_start = length;
  }
}

PangoFontDescription* pango_font_description_from_string(const char* str) {
  VELKIN_FROM(kPango, pango_font_description_from_string);
  return real != nullptr ? real(str) : nullptr;
}

void pango_font_description_free(PangoFontDescription* desc) {
  VELKIN_FROM(kPango, pango_font_description_free);
  if (real != nullptr) real(desc);
}

PangoLayoutIter* pango_layout_get_iter(PangoLayout* layout) {
  VELKIN_FROM(kPango, pango_layout_get_iter);
  return real != nullptr ? real(layout) : nullptr;
}

void pango_layout_iter_free(PangoLayoutIter* iter) {
  VELKIN_FROM(kPango, pango_layout_iter_free);
  if (real != nullptr) real(iter);
}

int pango_layout_iter_get_baseline(PangoLayoutIter* iter) {
  VELKIN_FROM(kPango, pango_layout_iter_get_baseline);
  return real != nullptr ? real(iter) : 0;
}

// The rectangles are filled only by Pango itself; the fallback leaves them as the caller had them.
void pango_layout_iter_get_line_extents(PangoLayoutIter* iter, PangoRectangle* ink_rect,
                                        PangoRectangle* logical_rect) {
  VELKIN_FROM(kPango, pango_layout_iter_get_line_extents);
  if (real != nullptr) real(iter, ink_rect, logical_rect);
}

// The line still belongs to the layout: the caller neither changes nor frees it.
PangoLayoutLine* pango_layout_iter_get_line_readonly(PangoLayoutIter* iter) {
  VELKIN_FROM(kPango, pango_layout_iter_get_line_readonly);
  return real != nullptr ? real(iter) : nullptr;
}

// FALSE means there is no further line, so a loop driven by this result stops at once in the
// fallback.
gboolean pango_layout_iter_next_line(PangoLayoutIter* iter) {
  VELKIN_FROM(kPango, pango_layout_iter_next_line);
  return real != nullptr ? real(iter) : FALSE;
}

// The layout holds its own reference to the list, so the caller still has to unref the one it got
// from pango_attr_list_new.
void pango_layout_set_attributes(PangoLayout* layout, PangoAttrList* attrs) {
  VELKIN_FROM(kPango, pango_layout_set_attributes);
  if (real != nullptr) real(layout, attrs);
}

// The layout copies the description, so the caller keeps its own and frees it.
void pango_layout_set_font_description(PangoLayout* layout, const PangoFontDescription* desc) {
  VELKIN_FROM(kPango, pango_layout_set_font_description);
  if (real != nullptr) real(layout, desc);
}

void pango_layout_set_text(PangoLayout* layout, const char* text, int length) {
  VELKIN_FROM(kPango, pango_layout_set_text);
  if (real != nullptr) real(layout, text, length);
}

// The width is in Pango units, not points, so it has to go through pango_units_from_double first.
void pango_layout_set_width(PangoLayout* layout, int width) {
  VELKIN_FROM(kPango, pango_layout_set_width);
  if (real != nullptr) real(layout, width);
}

void pango_layout_set_wrap(PangoLayout* layout, PangoWrapMode wrap) {
  VELKIN_FROM(kPango, pango_layout_set_wrap);
  if (real != nullptr) real(layout, wrap);
}

// Pango counts 1024 units to one unit of the drawing surface, rounded to an integer: 10.5 becomes
// 10752, and pango_units_to_double turns 10752 back into 10.5.
int pango_units_from_double(double d) {
  VELKIN_FROM(kPango, pango_units_from_double);
  return real != nullptr ? real(d) : 0;
}

double pango_units_to_double(int i) {
  VELKIN_FROM(kPango, pango_units_to_double);
  return real != nullptr ? real(i) : 0;
}

}  // extern "C"
