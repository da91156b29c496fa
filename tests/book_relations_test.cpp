// The test kit's relation tables, made as an indexer makes them through the
// linguistic library: which dictionary a book's lexicon opens, and which of
// a book's words are related to which.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "book_relations.h"

namespace {

TEST(BookRelations, DictionaryOfALexiconWord) {
  const struct {
    std::u16string lexicon;
    std::string file;
  } cases[] = {
      {u"LQATENGL", "d/qimengl.dic"}, {u"LQATUS", "d/qimengl.dic"},  // renamed, as the engine names it
      {u"LQELUS", "d/qimengl.dic"},  // "QAT" goes over the first three characters
      {u"LQATFREN", "d/qimfren.dic"}, {u"LQATSGER", "d/qimgerm.dic"}, {u"LQATXYZ", "d/qimxyz.dic"},
  };
  for (const auto& c : cases) EXPECT_EQ(testkit::dictionaryPath("d", c.lexicon), c.file);
}

// Forms relate to their bases when the book holds both, through the case
// families' bases; derivations (walker), bases the book lacks (run, be) and
// words with punctuation (a version 1.3 book keeps "home." whole) relate to
// nothing.
TEST(BookRelations, FormsRelateToTheirBasesAmongTheBooksWords) {
  testkit::BookModel m;
  m.topics.push_back(
      testkit::makeTopic(u"1", u"Walking", {u"She WALKED home.", u"The dog walks and it ran."}));
  m.topics.push_back(
      testkit::makeTopic(u"2", u"Mice", {u"Two mice and a Mouse", u"a walker can walk far", u"it is"}));
  testkit::FormDictionary& english =
      testkit::FormDictionary::shared(testkit::dictionaryPath(TAVIK_DICTIONARY_DIR, u"LQATENGL"));
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"mice", u"mouse"}, {u"walked", u"walk"}, {u"walking", u"walk"}, {u"walks", u"walk"}};
  for (testkit::BookVersion version : {testkit::BookVersion::v1_2, testkit::BookVersion::v1_3}) {
    testkit::BookOptions o;
    o.version = version;
    EXPECT_EQ(testkit::wordRelations(testkit::writeBook(m, o), english), expected);
  }
  // No related words: no table (header bytes 64-65 stay 0).
  testkit::BookModel none;
  none.topics.push_back(testkit::makeTopic(u"1", u"Dog", {u"a dog can run far"}));
  testkit::Book book = testkit::writeBook(none);
  EXPECT_TRUE(testkit::addWordRelations(book, english).relation.pages.empty());
  EXPECT_EQ(book.u16(1, 64), 0);
}

TEST(BookRelations, ABrokenManifestIsRefused) {
  EXPECT_THROW(testkit::FormDictionary(std::string(TAVIK_SOURCE_DIR) + "/README.md"), std::runtime_error);
  EXPECT_TRUE(testkit::FormDictionary::shared(testkit::dictionaryPath(TAVIK_DICTIONARY_DIR, u"LQATENGL"))
                  .bases(u"unknownwordzz")
                  .empty());
}

}  // namespace
