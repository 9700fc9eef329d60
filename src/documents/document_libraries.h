#pragma once
// The libraries behind the document conversions and the note PDF are opened
// on their first use (platform/lazy_library.h) rather than linked: the PDF
// reader, the typesetter and the ZIP writer bring some forty libraries with
// them (fonts, images, the X client, cryptography), which no other run
// needs. Their functions are defined here as forwarders (*_lazy.cpp); these
// checks let an operation say plainly that its library is missing instead of
// failing on an empty result.
namespace documents {

// Whether the PDF text reader's library (poppler) opens.
bool pdf_reader_opens();

// Whether the typesetter's libraries (pango with cairo) open.
bool typesetter_opens();

}  // namespace documents
