// Turns the plain-text GNU GPL version 3 (as Debian installs it in its
// common-licenses folder) into a source document for a sample book PDF. The
// text is read where it lies; nothing of it is kept in this project.
//
// Topics:
//   "1"    the first line of the text (the licence's name), with the lines
//          that follow it up to the preamble
//   "2"    "Preamble"
//   "3"    "TERMS AND CONDITIONS"
//   "3.0" .. "3.17"  the numbered sections, titled as their heading lines
//          ("0. Definitions." ...); "END OF TERMS AND CONDITIONS" closes 3.17
//   "4"    the part that begins "How to Apply These Terms"
// A paragraph is a block of lines between blank lines.
#pragma once

#include <string>

#include "book_pdf.h"

namespace testkit::pdf {

// Throws std::runtime_error when the text lacks one of the parts above (a
// different licence text, a truncated file).
SourceDocument licenseDocument(const std::string& text);

}  // namespace testkit::pdf
