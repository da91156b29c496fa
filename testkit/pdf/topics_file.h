// A source document from a plain topics file, so that a book can be made
// for a PDF typeset elsewhere (tavik-embed --topics). The file is UTF-8:
//
//   Document title                the first line that is not blank
//   @1 Introduction               "@" + id, a blank, the title: a new topic
//   Text of the topic ...         its text; blank lines end paragraphs
//   @@ starts a text line with a single "@"
//
// Runs of blanks and line ends inside a paragraph count as one blank.
// A character that the book's words cannot store but that has a plain
// counterpart (testkit::enc::plainCounterpart: typographic quotation marks,
// hyphens and dashes, angle brackets, as a terminal shows a manual page) is
// read as that counterpart, so that the word still matches the page and the
// title its bookmark.
#pragma once

#include <cstdint>
#include <string>

#include "book_pdf.h"

namespace testkit::pdf {

// Throws std::runtime_error, naming the file (fileName) and the line, for a
// file without a title or without topics, text before the first topic, a
// topic line without an id or a title, and a character that the encoding of
// the book's words (testkit::enc::wordEncoding) cannot store and that has
// no plain counterpart (also naming the topic and the character, U+XXXX).
SourceDocument topicsDocument(const std::string& text, const std::string& fileName = "topics file",
                              uint16_t encoding = testkit::enc::wordEncoding({}));

}  // namespace testkit::pdf
