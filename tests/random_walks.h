// Random books and random walks over a search's hits, shared by the walk
// tests and the old-against-new walk comparison (tools/walkdiff.cpp): the
// books drawn from a seed, the steps of a walk, and the trace a walk leaves.
// Only the engine's public header and the test kit are used, so that the
// comparison builds against an older engine as well.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "book_pdf.h"
#include "book_postings.h"
#include "book_relations.h"
#include "book_tables.h"
#include "book_v3.h"
#include "book_writer.h"
#include "vekt.h"

namespace randomwalk {

// A small book drawn from rng: topics of a few paragraphs of words with
// their forms, case variants, words that begin like the tags ("shade",
// "silk", "street"), sentence ends and commas, some topics with an index
// entry and a reference line; and six queries of one to three words,
// repeated words, comma groups, wildcards and the three operators. With
// brokenWords the text holds "email" also as "e" and "mail" (a line may end
// in "e" and the next begin with "mail"), which brokenParts joins in the
// book's variant table, and the queries ask for "email" too.
struct RandomBook {
  testkit::BookModel model;
  std::vector<std::u16string> queries;
};

inline const std::vector<testkit::VariantEntry> brokenParts = {{u"email", u"e", u"mail"}};

inline RandomBook randomBook(std::mt19937& rng, bool brokenWords = false) {
  static const std::vector<std::string> plain = {
      "stone", "stones", "Stone", "walk",   "walks", "walked", "walking", "sing", "sang",
      "sung",  "shade",  "silk",  "street", "alpha", "beta",   "the",     "you",  "are"};
  static const std::vector<std::u16string> plainQueries = {
      u"stone", u"stones", u"walk", u"sing", u"shade", u"silk", u"street", u"alpha",
      u"beta",  u"you",    u"are",  u"s*",   u"st*",   u"wa*",  u"the"};
  static const std::vector<std::string> broken = {"stone", "walk", "sing", "e",    "mail", "email", "e",
                                                  "mail",  "e",    "mail", "Email", "the", "you"};
  static const std::vector<std::u16string> brokenQueries = {u"email", u"email", u"email", u"stone",
                                                            u"walk",  u"e*",    u"mail",  u"the"};
  const std::vector<std::string>& vocabulary = brokenWords ? broken : plain;
  const std::vector<std::u16string>& words = brokenWords ? brokenQueries : plainQueries;
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  auto word = [&] { return vocabulary[pick(vocabulary.size())]; };
  auto queryWord = [&] { return words[pick(words.size())]; };

  testkit::pdf::SourceDocument doc;
  doc.title = "Random";
  const size_t topicCount = 2 + pick(5);
  for (size_t t = 1; t <= topicCount; ++t) {
    testkit::pdf::SourceTopic st{std::to_string(t), word() + " " + word(), {}};
    for (size_t p = 1 + pick(3); p > 0; --p) {
      std::string paragraph;
      for (size_t k = 1 + pick(40); k > 0; --k) {
        paragraph += word();
        const size_t mark = pick(12);
        paragraph += mark == 0 ? ". " : mark == 1 ? ", " : mark == 2 ? "? " : " ";
      }
      st.paragraphs.push_back(paragraph);
    }
    doc.topics.push_back(st);
  }
  if (brokenWords) {
    // Every part the variant table names, and one break across records.
    std::vector<std::string>& paragraphs = doc.topics[pick(doc.topics.size())].paragraphs;
    paragraphs.insert(paragraphs.begin() + long(pick(paragraphs.size() + 1)), {"send email by e", "mail today"});
  }
  RandomBook out;
  out.model = testkit::pdf::bookModel(doc);
  for (testkit::Topic& t : out.model.topics) {
    if (pick(3) != 0) continue;
    const std::string w1 = word(), w2 = word();
    std::vector<testkit::Line>& lines = t.records.front().lines;
    lines.push_back(testkit::taggedLine({u"SI1", testkit::pdf::utf8ToU16(w1)}));
    lines.push_back(testkit::taggedLine({u"SRref", testkit::pdf::utf8ToU16(w2)}));
  }

  for (int k = 0; k < 6; ++k) {
    const std::u16string first = queryWord();
    switch (pick(8)) {
      case 0: out.queries.push_back(first); break;
      case 1: out.queries.push_back(first + u" " + queryWord()); break;
      case 2: out.queries.push_back(first + u" " + queryWord() + u" " + queryWord()); break;
      case 3: out.queries.push_back(first + u" " + first); break;
      case 4: out.queries.push_back(first + u", " + queryWord()); break;
      case 5: out.queries.push_back(first + u" & " + queryWord()); break;
      case 6: out.queries.push_back(first + u" | " + queryWord()); break;
      default: out.queries.push_back(first + u" ! " + queryWord()); break;
    }
  }
  return out;
}

// The book as an indexer writes it: the relation table of the words' forms
// with the given variants, then postings (1.0 to 1.2) or occurrence lists
// (1.3, whose layout goes to *v3 when asked).
inline testkit::Book indexedBook(const testkit::BookModel& model, testkit::BookVersion version,
                                 const std::vector<testkit::VariantEntry>& variants = {},
                                 testkit::V3Layout* v3 = nullptr) {
  testkit::BookOptions options;
  options.version = version;
  testkit::Book book = testkit::writeBook(model, options);
  testkit::BookTables tables;
  tables.relations = testkit::wordRelations(
      book, testkit::FormDictionary::shared(testkit::dictionaryPath(TAVIK_DICTIONARY_DIR, u"LQATENGL")));
  tables.variants = variants;
  if (!tables.relations.empty() || !tables.variants.empty()) testkit::addTables(book, tables);
  if (version == testkit::BookVersion::v1_3) {
    const testkit::V3Layout layout = testkit::addOccurrences(book);
    if (v3) *v3 = layout;
  } else {
    testkit::addPostings(book);
  }
  return book;
}

// One step of a walk over a search's hits: Vekt_Nxtht (a: restart, b: to
// the first hit), Vekt_Nxthl and Vekt_Prevhl (a: this topic only), a line
// read with its mask, Vekt_Expln (a: sequential), Vekt_Loctopic (a: topic).
// The hand-made walks below add: a mask of the line read last without
// reading (Mask), Vekt_Settpcid (a: the topic id as a number) and
// Vekt_Gettpcid or Vekt_Getctl "ST" (a: 0 or 1) before a mask (Control).
struct WalkStep {
  enum Kind { Topic, NextLine, PrevLine, Read, Explain, Locate, Mask, TopicById, Control } kind;
  uint16_t a, b;
};

inline std::vector<WalkStep> drawSteps(std::mt19937& rng, unsigned topicCount, size_t n) {
  std::vector<WalkStep> steps;
  for (size_t k = 0; k < n; ++k) {
    const unsigned d = rng() % 16;
    WalkStep st{WalkStep::Read, 0, 0};
    if (d < 3)
      st = {WalkStep::Topic, uint16_t(rng() % 6 == 0), uint16_t(rng() % 4 != 0)};
    else if (d < 6)
      st = {WalkStep::NextLine, uint16_t(rng() % 2), 0};
    else if (d < 9)
      st = {WalkStep::PrevLine, uint16_t(rng() % 2), 0};
    else if (d < 10)
      st = {WalkStep::Explain, uint16_t(rng() % 2), 0};
    else if (d < 11)
      st = {WalkStep::Locate, uint16_t(rng() % (topicCount + 1)), 0};
    steps.push_back(st);
  }
  return steps;
}

// Where a mask is asked in a walk: never, after each line read, before and
// after it, or as well after every other step and twice after a read.
enum class Masks { None, After, Around, Every };

// A mask of the line read last: "result:" then '1' marked, '.' not.
inline std::string maskShown(VektBook* b, VektSearch* s) {
  uint8_t mask[VEKT_MASK_BYTES] = {};
  std::string out = std::to_string(Vekt_Htmsk(b, s, mask, 0)) + ":";
  for (unsigned k = 1; k <= mask[0]; ++k) out += mask[k] ? '1' : '.';
  return out;
}

// Walks the steps: each step's answer and where it leaves the reading, each
// line read and (unless Masks::None) its mask.
inline std::vector<std::string> walkSteps(VektBook* b, VektSearch* s, const std::vector<WalkStep>& steps,
                                          Masks masks) {
  std::vector<std::string> out;
  auto at = [&] { return " @" + std::to_string(Vekt_Qrytopic(b)) + "." + std::to_string(Vekt_Qryline(b)); };
  for (const WalkStep& st : steps) {
    std::string answer;
    switch (st.kind) {
      case WalkStep::Topic: answer = "Vekt_Nxtht " + std::to_string(Vekt_Nxtht(b, s, st.a, st.b)); break;
      case WalkStep::NextLine: answer = "Vekt_Nxthl " + std::to_string(Vekt_Nxthl(b, s, st.a)); break;
      case WalkStep::PrevLine: answer = "Vekt_Prevhl " + std::to_string(Vekt_Prevhl(b, s, st.a)); break;
      case WalkStep::Locate: answer = "Vekt_Loctopic " + std::to_string(Vekt_Loctopic(b, st.a)); break;
      case WalkStep::TopicById: {
        const std::string digits = std::to_string(st.a);
        std::vector<VektWchar> id(digits.begin(), digits.end());
        id.push_back(0);
        answer = "Vekt_Settpcid " + std::to_string(Vekt_Settpcid(b, id.data()));
        break;
      }
      case WalkStep::Control: {
        VektWchar value[VEKT_LINE_UNITS];
        answer = st.a ? "Vekt_Getctl " + std::to_string(Vekt_Getctl(b, s, "ST", value))
                      : "Vekt_Gettpcid " + std::to_string(Vekt_Gettpcid(b, value));
        answer += " ";
        for (unsigned k = 0; value[k] && k < VEKT_LINE_UNITS; ++k) answer += char(value[k]);
        break;
      }
      case WalkStep::Mask: answer = "Vekt_Htmsk " + maskShown(b, s); break;
      case WalkStep::Explain: {
        uint16_t kind = 99, match = 99;
        answer = "Vekt_Expln " + std::to_string(Vekt_Expln(b, s, st.a, &kind, &match)) + " " +
                 std::to_string(kind) + "/" + std::to_string(match);
        break;
      }
      case WalkStep::Read: {
        if (masks == Masks::Around || masks == Masks::Every) {
          uint8_t early[VEKT_MASK_BYTES];
          Vekt_Htmsk(b, s, early, 0);
        }
        VektWchar line[VEKT_LINE_UNITS];
        const int r = Vekt_Getln(b, s, line, 0);
        answer = "Vekt_Getln " + std::to_string(r);
        if (r == 0) answer += " " + std::string(line + 1, line + 1 + line[0]);
        if (r == 0 && masks != Masks::None && st.a == 0) answer += "|" + maskShown(b, s);
        if (r == 0 && masks == Masks::Every) answer += "|" + maskShown(b, s);
        break;
      }
    }
    if (masks == Masks::Every && st.kind != WalkStep::Read) answer += " |" + maskShown(b, s);
    out.push_back(answer + at());
  }
  return out;
}

}  // namespace randomwalk
