// Error frames, the error line and the small byte and string helpers.
#include <gtest/gtest.h>

#include <vector>

#include "storage/bytes.h"
#include "storage/frame.h"
#include "storage/handles.h"

namespace {

// Each case holds a length prefix, the length it should decode to, and how many bytes the cursor
// should move past.
struct LenCase {
  std::vector<uint8_t> bytes;
  unsigned length;
  unsigned consumed;
};

// A first byte below 0xF0 is the whole length, from 0 to 239, in one byte. A first byte from 0xF0
// to 0xFF starts a two-byte form. Its low four bits give the high part and the second byte the low
// eight bits. So 0xF1 0x00 gives 1*256+0 = 256, and 0xFF 0xFF gives 15*256+255 = 4095.
TEST(Bytes, LengthPrefixes) {
  const LenCase cases[] = {
      {{0x00, 0x99}, 0, 1},   {{0xEF, 0x99}, 239, 1},  {{0xF0, 0x05}, 5, 2},
      {{0xF1, 0x00}, 256, 2}, {{0xFF, 0xFF}, 4095, 2},
  };
  for (const auto& c : cases) {
    const uint8_t* cur = c.bytes.data();
    // The cursor is passed by reference and moved past the prefix, which is what the next check
    // measures as bytes consumed.
    EXPECT_EQ(Vekt_getlen(cur), c.length);
    EXPECT_EQ(unsigned(cur - c.bytes.data()), c.consumed);
  }
}

// The bounded form returns false and leaves the cursor unmoved whenever the prefix would run past
// the end pointer. Only with the end at two+2 are both bytes there, and 0xF0 0x05 decodes to 5.
TEST(Bytes, BoundedLengthPrefixStopsAtTheEnd) {
  const uint8_t two[] = {0xF0, 0x05};
  const uint8_t* cur = two;
  unsigned len = 0;
  EXPECT_FALSE(Vekt_getlen(cur, two + 1, len));  // second byte missing
  EXPECT_EQ(cur, two);
  EXPECT_FALSE(Vekt_getlen(cur, two, len));
  EXPECT_TRUE(Vekt_getlen(cur, two + 2, len));
  EXPECT_EQ(len, 5u);
}

// Word ids are written high byte first in as many bytes as the value needs here: three for
// 0x010203, two for 0x0203. The byte count is returned.
TEST(Bytes, WordIdsAndBigEndian) {
  uint8_t out[4] = {};
  EXPECT_EQ(Vekt_putwid(out, 0x010203), 3u);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0x02);
  EXPECT_EQ(out[2], 0x03);
  EXPECT_EQ(Vekt_putwid(out, 0x0203), 2u);
  EXPECT_EQ(out[0], 0x02);
  EXPECT_EQ(out[1], 0x03);
  Vekt_putu16(out, 0xABCD);
  EXPECT_EQ(Vekt_getu16(out), 0xABCD);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(Vekt_bswap32(0x11223344u), 0x44332211u);
}

// The 16-bit value is an offset from the page start. 0x0FFF lands inside the 4096-byte page, but
// 0x1000 is one past its end, so no pointer comes back.
TEST(Bytes, HeaderPointerStaysInThePage) {
  std::vector<uint8_t> page(4096);
  Vekt_putu16(&page[10], 0x0FFF);
  EXPECT_EQ(Vekt_hdrptr(page.data(), &page[10]), page.data() + 0x0FFF);
  Vekt_putu16(&page[10], 0x1000);
  EXPECT_EQ(Vekt_hdrptr(page.data(), &page[10]), nullptr);
}

// Widens each byte as unsigned, so bytes above 0x7F stay positive, then appends the zero
// terminator that the wide-string helpers stop at.
std::vector<VektWchar> w(const char* s) {
  std::vector<VektWchar> v;
  while (*s) v.push_back(static_cast<unsigned char>(*s++));
  v.push_back(0);
  return v;
}

// An n of 0 compares the whole strings. A nonzero n stops after n units, so "abcX" and "abcY" are
// equal at 3 and differ at 4. A shorter string that is a prefix of the longer one sorts first.
TEST(WideStrings, Compare) {
  struct Case {
    const char* a;
    const char* b;
    unsigned n;
    int expected;
  } cases[] = {
      {"abc", "abc", 0, 0},   {"abc", "abd", 0, -1},   {"abd", "abc", 0, 1}, {"ab", "abc", 0, -1},
      {"abcX", "abcY", 3, 0}, {"abcX", "abcY", 4, -1}, {"a", "b", 1, -1},    {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    auto a = w(c.a), b = w(c.b);
    EXPECT_EQ(Vekt_wstrncmp(a.data(), b.data(), c.n), c.expected) << c.a << " " << c.b << " " << c.n;
  }
  // Units compare unsigned: 0xFFFF sorts after 'a'.
  VektWchar hi[] = {0xFFFF, 0}, lo[] = {'a', 0};
  EXPECT_EQ(Vekt_wstrcmp(hi, lo), 1);
}

// The counted copy reads the length from the first unit (3). It copies that unit and the three
// that follow, so 'q' is left out, and it puts a zero at dst[4].
TEST(WideStrings, CopyLengthAndDecimal) {
  auto src = w("hello");
  VektWchar dst[16];
  Vekt_wstrcpy(dst, src.data());
  EXPECT_EQ(Vekt_wstrlen(dst), 5);
  Vekt_wstrncpyz(dst, src.data(), 3);
  EXPECT_EQ(Vekt_wstrlen(dst), 3);
  const VektWchar counted[] = {3, 'x', 'y', 'z', 'q'};
  Vekt_cwstrcpy(dst, counted);
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[3], 'z');
  EXPECT_EQ(dst[4], 0);
  auto digits = w("04217");
  // Exactly n digits are read: all five of "04217" give 4217, while the first two, "04", give 4.
  EXPECT_EQ(Vekt_wdecval(digits.data(), 5), 4217);
  EXPECT_EQ(Vekt_wdecval(digits.data(), 2), 4);
}

// A code raised inside the body prints one line to standard error, with the frame's name and no
// newline, and comes back from Vekt_framed negated.
TEST(Frame, RaisedCodePrintsAndComesBackNegative) {
  VektFrame frame;
  testing::internal::CaptureStderr();
  int result = Vekt_framed(frame, "Vekt_Loctopic", [&]() -> int { Vekt_raise(nullptr, 12013, frame); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Loctopic : -12013");
  EXPECT_EQ(result, -12013);
}

// A std::bad_alloc thrown in the body is caught by the frame and reported like a raised code, here
// 1013.
TEST(Frame, AllocationFailureBecomes1013) {
  VektFrame frame;
  testing::internal::CaptureStderr();
  int result = Vekt_framed(frame, "Vekt_Search", []() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Search : -1013");
  EXPECT_EQ(result, -1013);
}

// The stored name keeps only its first 15 characters.
TEST(Frame, LongNamesAreCutToFifteenCharacters) {
  VektFrame frame;
  frame.set("Vekt_AVeryLongEntryName");
  EXPECT_STREQ(frame.name, "Vekt_AVeryLongE");
}

// Handles are checked against a record of live objects rather than dereferenced, so made-up
// pointers and null are refused. The empty name between the colons shows that no frame name is set
// for these checks.
TEST(Handles, StaleHandlesAreRecognisedWithoutReadingThem) {
  testing::internal::CaptureStderr();
  const VektBook* never = reinterpret_cast<const VektBook*>(0x1234);  // not dereferenced
  EXPECT_EQ(Vekt_chkbook(never), 12001);
  EXPECT_EQ(Vekt_chkbook(nullptr), 12001);
  EXPECT_EQ(Vekt_chksess(reinterpret_cast<const VektSession*>(0x5678)), 12103);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "VEKT Error:  : 12001VEKT Error:  : 12001VEKT Error:  : 12103");
}

// Each live object is recorded under its owner. Forgetting the session drops the book it owns and,
// through the book, the search. A pointer recorded as one kind is not live as another.
TEST(Handles, ForgettingAnOwnerForgetsWhatItOwns) {
  int session = 0, book = 0, search = 0;
  Vekt_liveadd(VektKind::Session, &session, nullptr);
  Vekt_liveadd(VektKind::Book, &book, &session);
  Vekt_liveadd(VektKind::Search, &search, &book);
  EXPECT_TRUE(Vekt_islive(VektKind::Search, &search));
  EXPECT_FALSE(Vekt_islive(VektKind::Book, &search));
  Vekt_liveforget(&session);
  EXPECT_FALSE(Vekt_islive(VektKind::Book, &book));
  EXPECT_FALSE(Vekt_islive(VektKind::Search, &search));
}

}  // namespace
