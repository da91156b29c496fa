/*
 * Builds, in memory through the testkit writers, the books the fuzz targets open by name.
 * seedBooks gives six variants of one sample model that differ in version, code page, tree levels,
 * paging, posting layout, relation tables and id widths. seedLibraries gives two library indexes
 * over the same three small member books: one at the default version with relations, and one at
 * version 1.2 with no relations and an empty lexicon. Each call builds every book again, and
 * model() returns a fresh model each time.
 */
#include "seed_books.h"

#include "book_compound.h"
#include "book_postings.h"
#include "book_tables.h"
#include "book_v3.h"
#include "library_index.h"
#include "sample_book.h"

namespace fuzz {

namespace {

// The robustness runs' sample book, with a topic whose id has parts and a
// word that only a compound and a variant name.
testkit::BookModel model() {
  testkit::BookModel m = testkit::sampleBookModel(u"Fuzz sample");
  m.topics.push_back(testkit::makeTopic(u"1.1", u"Section text", {u"chapter zeta"}));
  m.extraWords.push_back(u"printerfox");
  return m;
}

// Takes the book by value and returns the changed copy. It adds two relations, printer to printers
// and fox to dog, and splits printerfox into printer and fox. The compound table is added only
// when asked.
testkit::Book withTables(testkit::Book b, bool compounds) {
  testkit::BookTables t;
  t.relations = {{u"printer", u"printers"}, {u"fox", u"dog"}};
  t.variants = {{u"printerfox", u"printer", u"fox"}};
  t.partEntries = 1;
  testkit::addTables(b, t);
  if (compounds) testkit::addCompounds(b, {{u"printerfox", u"printer", u"fox"}});
  return b;
}

}  // namespace

std::vector<SeedBook> seedBooks() {
  std::vector<SeedBook> out;
  {
    // Of all the seed books, only "v12" carries both the relation tables and the compounds.
    testkit::Book b = withTables(testkit::writeBook(model()), true);
    testkit::addPostings(b);
    out.push_back({"v12", std::move(b)});
  }
  {
    testkit::BookOptions o = testkit::pagedSampleOptions();
    o.blocksBefore = 1;
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::addPostings(b, testkit::pagedSamplePostings());
    out.push_back({"v12-paged", std::move(b)});
  }
  {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_0;
    // Version 1.0 with code page 351, tree levels 2, 1, 0 and postings written with long lengths.
    o.codePage = 351;
    o.treeLevels = {2, 1, 0};
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::PostingOptions p;
    p.longLengths = true;
    testkit::addPostings(b, p);
    out.push_back({"v10", std::move(b)});
  }
  {
    // Version 3: every structure chained over more than one part.
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    o.chainPartEntries = 3;
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::BookTables t;
    t.v3Relations = {{u"printer", u"printers"}, {u"fox", u"dog"}};
    testkit::addTables(b, t);
    // Small per-page, leaf and part entry counts keep each occurrence structure short enough per
    // unit that the sample's words fill several.
    testkit::addOccurrences(
        b, {.offsetEntriesPerPage = 4, .leafEntries = 8, .keyPartEntries = 2, .groupPartEntries = 1});
    out.push_back({"v13", std::move(b)});
  }
  {
    // Version 3 with half the words on 3-byte ids (a second word list).
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    o.treeLevels = {3, 0};
    // The book is written once only to count its words. Half of them, by integer division, get
    // two-byte ids, so 41 words give 20 of those and 21 on 3-byte ids.
    o.twoByteIds = unsigned(testkit::writeBook(model(), o).layout.words.size() / 2);
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::addOccurrences(b, {.leafEntries = 8});
    out.push_back({"v13-3byte", std::move(b)});
  }
  {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_1;
    // The code page field is left at zero while 351 is set as the code page. Three words, one of
    // them a single space, are stored as one-byte words.
    o.codePageField = 0;
    o.codePage = 351;
    o.oneByteWords = {u" ", u"the", u"fox"};
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::addPostings(b);
    out.push_back({"v11", std::move(b)});
  }
  return out;
}

std::vector<testkit::BookModel> libraryMembers() {
  // Each member has topic "1" with its own title and paragraphs, and a topic "2" whose text
  // repeats sea and rivers, so these words occur in every member.
  auto shelfBook = [](std::u16string_view title, const std::vector<std::u16string>& paragraphs) {
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", title, paragraphs));
    m.topics.push_back(testkit::makeTopic(u"2", u"More", {u"sea and rivers again"}));
    return m;
  };
  return {shelfBook(u"Ships", {u"sailing ships cross the sea and rivers"}),
          shelfBook(u"Lakes", {u"lakes lie still", u"a cold lake"}),
          shelfBook(u"Rivers", {u"rivers reach the sea", u"alpha rivers"})};
}

std::vector<SeedBook> seedLibraries() {
  std::vector<SeedBook> out;
  testkit::LibraryOptions o;
  o.relationEntries = 2;
  o.leafEntries = 8;
  // Sea relates to the three others and rivers relates back to sea, so the relations form a cycle.
  o.relations = {{u"sea", u"rivers"}, {u"sea", u"lakes"}, {u"sea", u"ships"}, {u"rivers", u"sea"}};
  out.push_back({"lib13", testkit::writeLibraryIndex(libraryMembers(), o).book});
  // The second index keeps the same leaf and relation entry counts but switches to version 1.2 and
  // drops the relations and the lexicon.
  o.version = testkit::BookVersion::v1_2;
  o.relations.clear();
  o.lexicon = u"";
  out.push_back({"lib12", testkit::writeLibraryIndex(libraryMembers(), o).book});
  return out;
}

}  // namespace fuzz
