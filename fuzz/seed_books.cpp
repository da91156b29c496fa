#include "seed_books.h"

#include "book_compound.h"
#include "book_postings.h"
#include "book_tables.h"

namespace fuzz {

namespace {

testkit::BookModel model() {
  testkit::BookModel m;
  m.header = testkit::headerTopic({u"CTITLE=Fuzz sample", u"CAUTHOR=First Writer", u"CAUTHOR=Second Writer",
                                   u"CVERSION=2.1", u"CDATE=Today", u"CREFLOW=ON"},
                                  u"LQATENGL");
  m.topics.push_back(testkit::makeTopic(
      u"intro", u"Getting started",
      {u"The quick brown fox jumps over the lazy dog", u"Alpha beta gamma delta",
       u"A fox and a Dog walk in the park"}));
  m.topics.push_back(testkit::makeTopic(
      u"setup", u"Setting up the printer",
      {u"Connect the printer cable", u"Printers print pages quickly", u"The brown printer jumps"}));
  testkit::Topic ref = testkit::makeTopic(u"1.1", u"Section text", {u"Beta reference text"});
  ref.records.push_back({{testkit::taggedLine({u"SIprinter", u"cable"}),
                          testkit::textLine(u"Index line for the cable")}});
  m.topics.push_back(ref);
  m.topics.push_back(testkit::makeTopic(u"empty", u"Nothing here"));
  m.topics.push_back(testkit::makeTopic(u"last", u"Last words",
                                        {u"gamma delta epsilon", u"quick quick quick fox", u"chapter zeta"}));
  m.extraWords = {u"zeta", u"printerfox"};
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
    testkit::BookOptions o;
    o.treeLevels = {3, 0};
    o.familiesPerLeafEntry = 2;
    o.entriesPerNode = 3;
    o.chainPartEntries = 2;
    o.recordsPerPage = 2;
    o.blocksBefore = 1;
    testkit::Book b = testkit::writeBook(model(), o);
    testkit::PostingOptions p;
    p.directoryInHeader = false;
    p.idsPerPage = 6;
    p.formOf = {{u"fox", testkit::PostingForm::Bitmap}, {u"the", testkit::PostingForm::Complement}};
    testkit::addPostings(b, p);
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
