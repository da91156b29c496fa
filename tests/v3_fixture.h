// Shared by the version 3 tests: a small book whose position offsets are
// worked by hand.
#pragma once

#include "book_writer.h"

namespace v3fix {

// Records: 1 the header topic ("LQATUS"); 2 topic 1 {sh.1, ST1 First,
// " alpha beta . gamma"}; 3 topic 2 {sh.2, ST1 Second, SIx alpha, " delta"};
// 4 topic 2 {" epsilon ."}.
// Offsets worked by hand:
//   header 1; index: r3's SI line 4 (L1 = 4);
//   titles: r2 sh 7, ST 10; r3 sh 13, ST 16 (L3 = 16);
//   text: r2 sh 18, ST 20, line 21 (" alpha beta ." at 21, gamma at 23);
//         r3 sh 25, ST 27, line 28 (delta); r4 line 29 (epsilon ., then 30).
//   values  index {1, 1, 1, 4}, title {4, 4, 10, 16}, text {16, 16, 23, 28}.
// Topic weights: 4 records / 1 = 4 -> L = 3 for topic 1; 4 / 2 -> L = 2 for
// topic 2.
inline testkit::BookModel offsetModel() {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"First", {u"alpha beta . gamma"}));
  testkit::Topic t2 = testkit::makeTopic(u"2", u"Second", {u"delta", u"epsilon ."});
  t2.records[0].lines.insert(t2.records[0].lines.begin() + 2, testkit::taggedLine({u"SIx", u"alpha"}));
  m.topics.push_back(t2);
  return m;
}

inline testkit::BookOptions v3Options() {
  testkit::BookOptions o;
  o.version = testkit::BookVersion::v1_3;
  return o;
}

}  // namespace v3fix
