// Sessions: open with its pool and table file, operator words, caller
// buffers and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pool_fixture.h"
#include "storage/handles.h"
#include "storage/session.h"

namespace {

using namespace poolfix;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::u16string wide(const VektWchar* w) {
  std::u16string out;
  while (*w) out += char16_t(*w++);
  return out;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override { writeIdentityTable(dir.file("oxaw850.tab")); }
  std::string pattern() const { return dir.file("oxaw*.tab"); }
  ScratchDir dir;
};

// Caller buffers a fresh session hands out before its pool runs dry.
int buffersUntilExhausted(VektSession* s) {
  int count = 0;
  for (int slot; (slot = Vekt_Getbuf(s)) > 0;) ++count;
  return count;
}

TEST_F(Session, OpenSizesThePoolFromItsKilobytes) {
  struct Case {
    int kb;
    int result;
    uint16_t limit;  // largest slot that may get a buffer
  } cases[] = {
      {49, -VEKT_E_POOLSMALL, 0},
      {-1, -VEKT_E_POOLSMALL, 0},
      {32768, -VEKT_E_POOLSMALL, 0},
      {50, 0, 11},     // 12 buffers less one for the 640-byte session block
      {200, 0, 49},    // 50 less one for 1248 bytes
      {1000, 0, 248},  // 250 less two for 4448 bytes
  };
  for (const auto& c : cases) {
    VektSession* s = reinterpret_cast<VektSession*>(&cases);  // must be overwritten
    CaptureStderr();
    EXPECT_EQ(Vekt_Sessopen(c.kb, 850, pattern().c_str(), 0x1234, &s), c.result) << c.kb;
    EXPECT_EQ(GetCapturedStderr(), "") << c.kb;
    if (c.result != 0) {
      EXPECT_EQ(s, nullptr) << c.kb;
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mark, kVektSessionMark);
    EXPECT_EQ(s->bufLimit, c.limit) << c.kb;
    EXPECT_EQ(s->codePage, 850);
    EXPECT_EQ(s->substChar, 0xFFFF);
    EXPECT_EQ(s->flags, 0x1234u);
    EXPECT_EQ(s->nlpLanguage, 255);
    EXPECT_NE(s->tableSlot, 0);
    // The table file's record takes one buffer; the rest go to callers.
    EXPECT_EQ(buffersUntilExhausted(s), c.limit - 1) << c.kb;
    EXPECT_EQ(Vekt_Getbuf(s), -VEKT_E_POOLMEM);
    EXPECT_EQ(Vekt_Sessclose(s), 0);
  }
}

TEST_F(Session, MissingTableFileStillHandsOutTheSession) {
  VektSession* s = nullptr;
  const std::string missing = dir.file("none*.tab");
  CaptureStderr();
  EXPECT_EQ(Vekt_Sessopen(200, 850, missing.c_str(), 0, &s), -VEKT_E_TABOPEN);
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(Vekt_islive(VektKind::Session, s));
  EXPECT_EQ(s->tableSlot, 0);

  // The close reports the missing table file and still gives everything back.
  CaptureStderr();
  EXPECT_EQ(Vekt_Sessclose(s), -VEKT_E_TABNOTOPEN);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_FALSE(Vekt_islive(VektKind::Session, s));

  // The handle is dead now: nothing reads it.
  CaptureStderr();
  EXPECT_EQ(Vekt_Sessclose(s), -VEKT_E_SESSION);
  EXPECT_EQ(Vekt_Setops(s, "&", "|", "!"), VEKT_E_SESSION);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error:  : 12103VEKT Error:  : 12103");
  EXPECT_EQ(Vekt_Getbuf(s), -VEKT_E_NULLSESS);
  EXPECT_EQ(Vekt_Freebuf(s, 1), -VEKT_E_NULLSESS);
}

TEST_F(Session, NullSessionsAreAnsweredWithTheirCodes) {
  CaptureStderr();
  EXPECT_EQ(Vekt_Setops(nullptr, "&", "|", "!"), VEKT_E_SESSION);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error:  : 12103");
  CaptureStderr();
  EXPECT_EQ(Vekt_Sessclose(nullptr), -VEKT_E_SESSION);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error:  : 12103");
  CaptureStderr();
  EXPECT_EQ(Vekt_Getbuf(nullptr), -VEKT_E_NULLSESS);
  EXPECT_EQ(Vekt_Freebuf(nullptr, 3), -VEKT_E_NULLSESS);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(Session, OperatorWords) {
  VektSession* s = nullptr;
  ASSERT_EQ(Vekt_Sessopen(50, 850, pattern().c_str(), 0, &s), 0);
  EXPECT_EQ(Vekt_Setops(s, "&", "|", "!"), 0);
  EXPECT_EQ(wide(s->ops[0]), u"&");
  EXPECT_EQ(wide(s->ops[1]), u"|");
  EXPECT_EQ(wide(s->ops[2]), u"!");

  const std::string longest(12, 'x');
  EXPECT_EQ(Vekt_Setops(s, "AND", longest.c_str(), "NOT"), 0);
  EXPECT_EQ(wide(s->ops[1]), u"xxxxxxxxxxxx");

  // A refused word stops the call there: the words before it are set.
  struct Case {
    const char* andWord;
    const char* orWord;
    const char* notWord;
    std::u16string andAfter, orAfter, notAfter;
  } cases[] = {
      {"UND", "", "NICHT", u"UND", u"xxxxxxxxxxxx", u"NOT"},
      {"ET", "OU", "ABCDEFGHIJKLM", u"ET", u"OU", u"NOT"},
      {nullptr, "O", "N", u"ET", u"OU", u"NOT"},
  };
  CaptureStderr();
  for (const auto& c : cases) {
    EXPECT_EQ(Vekt_Setops(s, c.andWord, c.orWord, c.notWord), -VEKT_E_QWORDLONG);
    EXPECT_EQ(wide(s->ops[0]), c.andAfter);
    EXPECT_EQ(wide(s->ops[1]), c.orAfter);
    EXPECT_EQ(wide(s->ops[2]), c.notAfter);
  }
  const std::string huge(5000, 'y');
  EXPECT_EQ(Vekt_Setops(s, huge.c_str(), "|", "!"), -VEKT_E_QWORDLONG);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(Vekt_Sessclose(s), 0);
}

// The plug-in's own session: 200 KB, code page 850, the shipped table file.
TEST(ShippedSession, OpensWithThePluginsTableAndOperatorWords) {
  VektSession* s = nullptr;
  ASSERT_EQ(Vekt_Sessopen(200, 850, TAVIK_PLUGIN_DIR "/oxaw*.tab", 0, &s), 0);
  EXPECT_EQ(Vekt_Setops(s, "&", "|", "!"), 0);
  EXPECT_EQ(wide(s->ops[0]), u"&");
  EXPECT_EQ(wide(s->ops[1]), u"|");
  EXPECT_EQ(wide(s->ops[2]), u"!");
  EXPECT_EQ(Vekt_Setops(s, "UND", "ODER", "NICHT"), 0);
  EXPECT_EQ(wide(s->ops[1]), u"ODER");
  // The kept table page is reclaimed once the pool runs dry: of the 49
  // buffers only the table file's record stays.
  EXPECT_EQ(buffersUntilExhausted(s), 48);
  EXPECT_EQ(s->fifoHead, 0);
  EXPECT_EQ(Vekt_Sessclose(s), 0);
}

TEST_F(Session, OperatorWordConversionFailureIsReturnedNegated) {
  // Six pages: the code-page-to-wide page (7) is missing.
  writeIdentityTable(dir.file("oxaw437.tab"), 6);
  VektSession* s = nullptr;
  ASSERT_EQ(Vekt_Sessopen(50, 437, pattern().c_str(), 0, &s), 0);
  CaptureStderr();
  EXPECT_EQ(Vekt_Setops(s, "&", "|", "!"), -VEKT_E_MAPHIGH);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(Vekt_Sessclose(s), 0);
}

TEST_F(Session, CallerBuffers) {
  VektSession* s = nullptr;
  ASSERT_EQ(Vekt_Sessopen(50, 850, pattern().c_str(), 0, &s), 0);
  const int a = Vekt_Getbuf(s);
  const int b = Vekt_Getbuf(s);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  std::memset(s->desc[a].buffer, 0x5A, kVektPageSize);

  // A freed buffer is the next one handed out, zeroed again.
  EXPECT_EQ(Vekt_Freebuf(s, a), 0);
  EXPECT_EQ(Vekt_Getbuf(s), a);
  const uint8_t* data = s->desc[a].buffer;
  EXPECT_TRUE(std::all_of(data, data + kVektPageSize, [](uint8_t v) { return v == 0; }));

  // Only caller buffers can be freed; the table file's record is not one.
  for (int slot : {0, -1, int(s->tableSlot), 999, 70000})
    EXPECT_EQ(Vekt_Freebuf(s, slot), -VEKT_E_UNMAP0) << slot;
  EXPECT_EQ(s->desc[s->tableSlot].type, VEKT_BUF_HANDLE);
  EXPECT_EQ(s->ringCount, 0);
  EXPECT_EQ(Vekt_Sessclose(s), 0);
}

TEST_F(Session, CloseWithKeptTablePagesAndABookLeftOpen) {
  VektSession* s = nullptr;
  ASSERT_EQ(Vekt_Sessopen(50, 850, pattern().c_str(), 0, &s), 0);
  ASSERT_EQ(Vekt_Setops(s, "&", "|", "!"), 0);  // reads a table page
  EXPECT_NE(s->fifoHead, 0);

  writeMarkedFile(dir.file("book.bin"), 3, {1});
  PageOwner* owner = makeOwner(s, dir.file("book.bin"), 3);
  ASSERT_NE(owner, nullptr);
  auto* book = reinterpret_cast<VektBook*>(owner);
  Vekt_liveadd(VektKind::Book, book, s);
  ASSERT_NE(Vekt_Getpage(s, book, 1), nullptr);
  closeOwner(owner);

  EXPECT_EQ(Vekt_Sessclose(s), 0);
  // The book lost its session; the check answers without touching it.
  CaptureStderr();
  EXPECT_EQ(Vekt_chkbook(book), VEKT_E_NOSESSION);
  EXPECT_EQ(Vekt_Getpage(s, book, 1), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error:  : 12001VEKT Error:  : 12001");
}

}  // namespace
