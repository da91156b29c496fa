// A source document from a plain topics file, so that a book can be made
// for a PDF typeset elsewhere (tavik-embed --topics). The file is UTF-8:
//
//   Document title                the first line that is not blank
//   @1 Introduction               "@" + id, a blank, the title: a new topic
//   Text of the topic ...         its text; blank lines end paragraphs
//   @@ starts a text line with a single "@"
//
// Runs of blanks and line ends inside a paragraph count as one blank.
#pragma once

#include <string>

#include "book_pdf.h"

namespace testkit::pdf {

// Throws std::runtime_error for a file without a title or without topics,
// text before the first topic, or a topic line without an id or a title.
SourceDocument topicsDocument(const std::string& text);

}  // namespace testkit::pdf
