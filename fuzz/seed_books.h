// The books the fuzz runs start from, written by the test kit: versions 1.0
// to 1.3, with postings, relation and variant tables, a compound table and
// several word-list and table shapes, and version 3 books with
// occurrence lists. The query target searches two of them;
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

// Names in seedBooks() of the books the query target searches: version 1.2
// with tables and compounds, version 1.1 with 1-byte codes for words, and
// the two version 3 books (chained structures; 3-byte ids).
// The member books of the seed library indexes (a shelf of three books).
std::vector<testkit::BookModel> libraryMembers();

// Library indexes over libraryMembers(): versions 1.3 and 1.2, with related
// words, directories over several leaf pages.
std::vector<SeedBook> seedLibraries();

constexpr const char* kQueryBooks[4] = {"v12", "v11", "v13", "v13-3byte"};

}  // namespace fuzz
