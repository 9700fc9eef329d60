/*
 * Builds a DOCX package in memory from plain text. The text is made valid UTF-8, split at line
 * feeds and turned into one XML paragraph per line, while the font goes into a separate styles
 * part as the document default. Those two parts and three fixed ones are then written by libzip
 * into a growable buffer, which is read back as the result. The bytes exist only once the archive
 * has closed, so the buffer is held by a reference of its own until the end.
 */
#include "documents/document_convert_docx.h"

#include <fmt/format.h>
#include <zip.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace documents {

namespace {

// Starts each of the five parts, so the constants below hold only the root element.
constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The two overrides are needed because the "xml" default would otherwise type the document and the
// styles as generic XML. Their part names must match the entry names given to the archive.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// Targets resolve against the folder of the part that owns the relationships: "styles.xml" here
// means word/styles.xml, whereas the package's own relationships start from the root and spell out
// "word/document.xml".
constexpr std::string_view kDocumentRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

constexpr std::string_view kWordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Works in one pass over the input, so the "&" of an entity just written is not escaped again. The
// double quote matters for the font family, which lands inside attribute values.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// One line as the runs of a paragraph: text runs, tabs and page breaks.
void append_paragraph(std::string& out, std::string_view line) {
  out += "<w:p>";
  std::string text;
  // Closes the pending text as one run. It must be called before a tab or page break is written,
  // or the text before it would come out after it: "a\tb" gives a run for "a", a tab run, then a
  // run for "b". With nothing pending it writes nothing.
  auto flush = [&] {
    if (text.empty()) return;
    out += "<w:r><w:t xml:space=\"preserve\">";
    append_escaped(out, text);
    out += "</w:t></w:r>";
    text.clear();
  };
  for (char c : line) {
    // Compared as unsigned because, where char is signed, the bytes of multi-byte UTF-8 characters
    // are negative and would fall under the 0x20 test and be dropped.
    auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      flush();
      out += "<w:r><w:tab/></w:r>";
    } else if (c == '\f') {
      flush();
      out += "<w:r><w:br w:type=\"page\"/></w:r>";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Not representable in XML 1.0 (or invisible): left out.
    } else {
      text += c;
    }
  }
  flush();
  out += "</w:p>";
}

std::string document_xml(std::string_view text) {
  std::string out(kXmlHead);
  out += "<w:document ";
  out += kWordNs;
  out += "><w:body>";
  std::string valid = base::to_valid_utf8(text);
  std::string_view rest = valid;
  // Leaves only after the last piece is written, so empty text still gives one empty paragraph,
  // and "a\n" gives "a" followed by an empty one.
  for (;;) {
    auto end = rest.find('\n');
    append_paragraph(out, rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // US Letter with one-inch margins, in twentieths of a point.
  out +=
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
      "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
      "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return out;
}

// Everything is set as a document default, so paragraphs need no formatting of their own. The
// family is repeated for the four script classes and the size for ordinary and complex scripts, so
// mixed text keeps one look. Zero space after and a line value of 240 (single spacing) make
// paragraphs sit like plain lines.
std::string styles_xml(const DocxFont& font) {
  std::string family;
  append_escaped(family, font.family);
  return fmt::format(
      "{}<w:styles {}><w:docDefaults><w:rPrDefault><w:rPr>"
      "<w:rFonts w:ascii=\"{}\" w:hAnsi=\"{}\" w:eastAsia=\"{}\" w:cs=\"{}\"/>"
      "<w:sz w:val=\"{}\"/><w:szCs w:val=\"{}\"/></w:rPr></w:rPrDefault>"
      "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
      "</w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
      "</w:styles>",
      kXmlHead, kWordNs, family, family, family, family, font.half_points, font.half_points);
}

// The message is copied into the result, which is why callers can finish the error object right
// after this call.
std::unexpected<std::string> zip_failure(zip_error_t* error) {
  return base::fail(fmt::format("build DOCX package: {}", zip_error_strerror(error)));
}

}  // namespace

base::Result<std::string> plain_text_docx(std::string_view text, const DocxFont& font) {
  // The entries' bytes must outlive the archive, which reads them at close.
  const std::vector<std::pair<const char*, std::string>> entries = {
      {"[Content_Types].xml", std::string(kXmlHead) + std::string(kContentTypes)},
      {"_rels/.rels", std::string(kXmlHead) + std::string(kPackageRels)},
      {"word/_rels/document.xml.rels", std::string(kXmlHead) + std::string(kDocumentRels)},
      {"word/document.xml", document_xml(text)},
      {"word/styles.xml", styles_xml(font)},
  };

  // Used only until the archive is open; later failures are reported by the archive or the buffer
  // itself.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    auto failed = zip_failure(&error);
    zip_error_fini(&error);
    return failed;
  }
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    auto failed = zip_failure(&error);
    // A failed open does not take over the buffer, so it is released here. After a successful open
    // the archive owns that reference.
    zip_source_free(buffer);
    zip_error_fini(&error);
    return failed;
  }
  zip_error_fini(&error);
  // Kept past zip_close, which writes the package into it.
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : entries) {
    // The last argument, 0, leaves the bytes owned by the entries above; libzip must not free
    // them.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive takes over a source only when the add succeeds, so a rejected one is still
      // ours to free.
      if (source != nullptr) zip_source_free(source);
      // Copied before the discard, since the message belongs to the archive.
      std::string reason = zip_strerror(archive);
      zip_discard(archive);
      zip_source_free(buffer);
      return base::fail("build DOCX package: " + reason);
    }
  }
  // Closing does the real writing and frees the archive on success. On failure the archive stays
  // open, hence the discard.
  if (zip_close(archive) < 0) {
    std::string reason = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    return base::fail("build DOCX package: " + reason);
  }

  std::string out;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Opening comes last in the chain, so the buffer is never left open on this failure path and
  // only its reference needs dropping.
  if (zip_source_stat(buffer, &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) < 0) {
    std::string reason = zip_error_strerror(zip_source_error(buffer));
    zip_source_free(buffer);
    return base::fail("build DOCX package: " + reason);
  }
  out.resize(stat.size);
  zip_int64_t read = zip_source_read(buffer, out.data(), stat.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  // The sign is tested first: -1 cast to unsigned would be a huge count.
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return base::fail("build DOCX package: short read");
  return out;
}

}  // namespace documents
