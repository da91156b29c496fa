// The books the fuzz runs start from, written by the test kit: versions 1.0
// to 1.3, with postings, relation and variant tables, a compound table and
// several word-list and table shapes. The query target searches two of them;
// the seed writer saves them all for the book target.
#pragma once

#include <string>
#include <vector>

#include "book_writer.h"

namespace fuzz {

struct SeedBook {
  std::string name;
  testkit::Book book;
};

std::vector<SeedBook> seedBooks();

// Indexes in seedBooks() of the books the query target searches: version 1.2
// with tables and compounds, and version 1.1 with 1-byte codes for words.
constexpr std::size_t kQueryBooks[2] = {0, 4};

}  // namespace fuzz
