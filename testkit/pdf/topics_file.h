// A source document from a plain topics file, so that a book can be made
// for a PDF typeset elsewhere (tavik-embed --topics). The file is UTF-8:
//
//   Document title                the first line that is not blank
//   @1 Introduction               "@" + id, a blank, the title: a new topic
//   Text of the topic ...         its text; blank lines end paragraphs
//   @@ starts a text line with a single "@"
//
// Runs of blanks and line ends inside a paragraph count as one blank. A
// byte-order mark at the file's start is skipped.
// A character that the book's words cannot store but that has a plain
// counterpart (testkit::enc::plainCounterpart: typographic quotation marks,
// hyphens and dashes, angle brackets, as a terminal shows a manual page) is
// read as that counterpart, so that the word still matches the page and the
// title its bookmark. A code page book stores no other character past
// Latin-1: the arrows, <= and >= and box drawing that the engine's host
// tables keep at control bytes cannot be typed in a query.
#pragma once

#include <cstdint>
#include <string>

#include "book_pdf.h"

namespace testkit::pdf {

// Throws std::runtime_error, naming the file (fileName) and the line, for a
// file without a title or without topics, text before the first topic, a
// topic line without an id or a title, and, also naming the topic (or the
// document's title):
//  * a character that the encoding of the book's words
//    (testkit::enc::wordEncoding) cannot store, or a code page stores
//    only at a control byte (past U+00FF), and that has no plain
//    counterpart, named U+XXXX (bytes that are not UTF-8 read as U+FFFD);
//  * a part longer than the engine reads, with the limit: a line renders to
//    at most 255 characters and holds at most 255 words, a word at most 127
//    characters. So a topic's title has at most 251 characters ("ST1 " goes
//    before it), its id at most 125 ("SH" and the id are one word; 124 in a
//    UCS-2 book, "sh."), a word of its text at most 254 (a long word is a
//    printed line of its own, after " "), and the document's title at most
//    248 ("CTITLE="). Before version 1.3 a word is stored cut at its
//    punctuation, each cut a piece and a joiner, so a title or a word is
//    also refused when stored as more than 254 words (a word of 128
//    characters that alternate letter and punctuation); a UCS-2 book keeps
//    its words whole, each of at most 127 characters.
SourceDocument topicsDocument(const std::string& text, const std::string& fileName = "topics file",
                              uint16_t encoding = testkit::enc::wordEncoding({}));

}  // namespace testkit::pdf
