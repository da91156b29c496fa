// A small realistic book model shared by the robustness runs (the damaged-book
// test and the fuzz seeds): a header topic with the usual control values,
// topics with text, titles, an index line and an empty topic, and a word that
// only the word list holds.
#pragma once

#include "book_postings.h"
#include "book_writer.h"

namespace testkit {

// Topics "intro", "setup", "ref", "empty" and "last"; header "CTITLE=" title.
BookModel sampleBookModel(std::u16string_view title = u"Damaged sample");

// The sample spread over many small pages: a word list of leaf pages under a
// level-3 root with small nodes, chained tables of two entries a part, two
// records a text page; postings on pages of their own, six ids a page, "fox"
// as a bitmap and "the" as a complement.
BookOptions pagedSampleOptions();
PostingOptions pagedSamplePostings();

}  // namespace testkit
