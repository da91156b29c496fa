// Compound table for books written by the book writer: compound words and the
// two parts each one splits into, named by their exact text and laid into a
// written book afterwards:
//
//   testkit::Book b = testkit::writeBook(model);   // every word in the model
//   testkit::TablePlace c = testkit::addCompounds(b, {{u"AB", u"A", u"B"}});
//
// Layout (big-endian):
//  * A chain of pages of its own, each {u16 count, u16 next page (0 = last),
//    count entries}; an entry is {u16 compound id, u16 first part id, u16
//    second part id}. Header bytes 90-91 hold the first page.
//  * Entries keep the order given (the table is searched from its start, so
//    order decides which of two entries for one id is found). A part may be a
//    compound listed itself; cycles and self-references are written as given,
//    so that fixtures can hold them.
//  * A page holds up to 682 entries; partEntries (0 = as many as fit) caps
//    every page, so that small fixtures can chain.
//  * An empty list writes one page of count 0 and next page 0: a table with
//    no entries.
//  * Pages are appended after the book's last page, in chain order; P grows to
//    match. The result tells where each page went (offsets all 0), so a test
//    can damage a field with Book::putU16.
#pragma once

#include <vector>

#include "book_tables.h"
#include "book_writer.h"

namespace testkit {

struct CompoundEntry {
    Word compound;
    Word first;   // first part
    Word second;  // second part
};

// Throws std::invalid_argument for a word the book lacks, an id that needs
// more than 16 bits, a book that already has a compound table, or one with no
// page numbers left.
TablePlace addCompounds(Book& book, const std::vector<CompoundEntry>& entries, unsigned partEntries = 0);

}  // namespace testkit
