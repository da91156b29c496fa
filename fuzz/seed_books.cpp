#include "seed_books.h"

#include "book_compound.h"
#include "book_postings.h"
#include "book_tables.h"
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
    o.codePage = 351;
    o.treeLevels = {2, 1, 0};
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::PostingOptions p;
    p.longLengths = true;
    testkit::addPostings(b, p);
    out.push_back({"v10", std::move(b)});
  }
  {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    o.chainPartEntries = 3;
    // Version 3 postings (occurrence lists) are not written by the test kit yet.
    out.push_back({"v13", withTables(testkit::writeBook(model(), o), false)});
  }
  {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_1;
    o.codePageField = 0;
    o.codePage = 351;
    o.oneByteWords = {u" ", u"the", u"fox"};
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::addPostings(b);
    out.push_back({"v11", std::move(b)});
  }
  return out;
}

}  // namespace fuzz
