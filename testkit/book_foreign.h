// book_foreign.h - a written book as another indexer may lay it out: every
// byte a reader must not use holds garbage, and short records and lines carry
// the two-byte form of their length prefix. A reader must read it exactly as
// the book it came from.
#pragma once

#include <cstdint>

#include "book_writer.h"

namespace testkit {

// The image of `clean` (a version 1.x book without postings, written with at
// least one block before page 1, so that header bytes 0-1 are free) with:
//  * garbage in the blocks before page 1 (after N), in the header bytes that
//    are never read (0-7, 8-11 outside version 1.3, 12-15, 24-25, 30-33,
//    40-43, 46-49, 66-67, 96-97, 100-121, 134-137) and in page 1 after its
//    tables;
//  * garbage in bytes 0-1 of every text page and after its used length;
//  * every record and line length prefix in its two-byte form.
// Throws std::invalid_argument for a book it cannot treat so (postings
// present, no block before page 1, a text page that would overflow).
Book foreignLayout(const Book& clean, uint32_t seed = 1);

}  // namespace testkit
