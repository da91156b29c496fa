// Character tables and code-page conversion through sessions opened on the
// generated table files (code pages 850, 932 and 939) and on damaged copies.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/chartab.h"
#include "storage/session.h"
#include "vekt.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using W = std::vector<VektWchar>;

// Tests for the Vekt character functions: converting between code page bytes and wide units, case
// mapping, character types, case-blind comparison and buffer limits, checked against glibc iconv
// where it gives an independent answer. Each test opens a Session on a file pattern, and the
// Session destructor closes it unless the test has closed it and set s to null. The damaged-table
// tests copy the 850 table into a scratch directory, cut or overwrite pages, and open a session on
// the copy. A failing call returns its code, negative or positive depending on the function, and
// writes one "VEKT Error: name : code" line with no newline, which CaptureStderr collects.
const std::string kPluginPattern = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
// Sessions on code pages 932 and 939 use this directory; code page 850 and the damaged copies use
// the plugin directory's oxaw850.tab.
const std::string kTablePattern = std::string(TAVIK_TABLE_DIR) + "/oxaw*.tab";

// A 0-terminated wide string from a list of units.
W wide(std::initializer_list<VektWchar> units) {
  W w(units);
  w.push_back(0);
  return w;
}

// Copies units up to, but not including, the 0 terminator, so the result compares directly with
// W{...} lists that have no terminator; p must be 0-terminated.
W wideOf(const VektWchar* p) {
  W w;
  while (*p) w.push_back(*p++);
  return w;
}

// Temporary directory that lives as long as the object; if mkdtemp fails, path_ stays empty and
// the destructor removes nothing.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "vektchars-XXXXXX").string();
    // mkdtemp writes the generated name into tmpl's own buffer, so on success tmpl holds the
    // directory it created.
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Returns the whole file, read in 64 KiB chunks; an unreadable file gives an empty vector, which
// the size check in copy() then reports.
std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // An ASSERT in a void helper returns only from this helper; the calling test goes on.
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
}

// An open session that closes itself.
struct Session {
  // Tests that close the session themselves set s to null so the destructor does not close it a
  // second time.
  VektSession* s = nullptr;
  // Result of Vekt_Sessopen: 0 on success; a missing table file gives -12105, yet s is still set
  // (RefusedPaths checks both).
  int opened = 0;
  Session(int codePage, const std::string& pattern, int poolKb = 200) {
    opened = Vekt_Sessopen(poolKb, codePage, pattern.c_str(), 0, &s);
  }
  ~Session() {
    if (s) Vekt_Sessclose(s);
  }
  // Lets a Session be passed wherever the Vekt calls take a VektSession*.
  operator VektSession*() const { return s; }
};

// Converts code page text into a VEKT_WIDE_UNITS buffer and returns the units before the
// terminator; in the failures tested below out[0] is 0, so the result is empty.
W toWide(VektSession* s, const std::string& text, int* result = nullptr) {
  VektWchar out[VEKT_WIDE_UNITS];
  const int r = Vekt_Xincpy(s, out, text.c_str());
  if (result) *result = r;
  return wideOf(out);
}

// Converts 0-terminated wide text into a VEKT_XOUT_BYTES buffer; the string ends at the first 0
// byte.
std::string toCp(VektSession* s, const W& text, int* result = nullptr) {
  char out[VEKT_XOUT_BYTES];
  const int r = Vekt_Xoutcpy(s, out, text.data());
  if (result) *result = r;
  return out;
}

// glibc's own view of a code page byte, as an independent reference.
VektWchar iconvChar(const char* charset, uint8_t byte) {
  // Returns 0xFFFF when iconv fails or yields anything but exactly one UTF-16 unit (2 bytes), so a
  // byte with no single-unit character never matches a real unit.
  iconv_t cd = iconv_open("UTF-16LE", charset);
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || op - out != 2) return 0xFFFF;
  // UTF-16LE puts the low byte first: bytes {0xE9, 0x00} give 0x00E9.
  return static_cast<VektWchar>(uint8_t(out[0]) | uint8_t(out[1]) << 8);
}

// Reverse direction: -1 unless the unit becomes exactly one byte.
int iconvByte(const char* charset, VektWchar c) {
  iconv_t cd = iconv_open(charset, "UTF-16LE");
  // Low byte first for UTF-16LE, e.g. 0x2500 gives {0x00, 0x25}.
  char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return (r == static_cast<size_t>(-1) || op - out != 1) ? -1 : uint8_t(out[0]);
}

// ---- Single-byte session (code page 850) ----------------------------------------

TEST(CharsCp850, EveryByteFrom0x20RoundTrips) {
  // Covers bytes 0x20 to 0xFF: each becomes one unit equal to glibc's IBM850 unit, and both the
  // string and the single-character calls round-trip.
  Session s(850, kPluginPattern);
  ASSERT_EQ(s.opened, 0);
  for (unsigned b = 0x20; b <= 0xFF; ++b) {
    const std::string text(1, static_cast<char>(b));
    const W w = toWide(s, text);
    ASSERT_EQ(w.size(), 1u) << std::hex << b;
    EXPECT_EQ(w[0], iconvChar("IBM850", static_cast<uint8_t>(b))) << std::hex << b;
    EXPECT_EQ(toCp(s, wide({w[0]})), text) << std::hex << b;
    EXPECT_EQ(Vekt_Xinchar(s, static_cast<uint16_t>(b)), w[0]);
    EXPECT_EQ(Vekt_Xoutchar(s, w[0]), static_cast<int>(b));
  }
}

TEST(CharsCp850, KnownCharacters) {
  Session s(850, kPluginPattern);
  // For example, byte 0x82 reads as U+00E9, and U+00A3 writes back as byte 0x9C.
  EXPECT_EQ(toWide(s, "A\x82\xE1\xC4\xD5\xFF"), (W{'A', 0xE9, 0xDF, 0x2500, 0x131, 0xA0}));
  EXPECT_EQ(toCp(s, wide({'a', 0xE9, 0xA3})), "a\x82\x9C");
}

TEST(CharsCp850, OutsideTheCodePageAndFromU3000) {
  Session s(850, kPluginPattern);
  // U+0100 is below U+3000 but not in the code page; U+3000 and up are
  // outside the single-byte tables.
  EXPECT_EQ(toCp(s, wide({'a', 0x0100, 0x3000, 0xFFFF, 'b'})),
            "a\xFF\xFF\xFF"
            "b");
  // In a single-byte session, units from U+3000 up get 0xFFFF from the case functions rather than
  // themselves; in the string above, each unit with no byte in the code page is written as 0xFF.
  EXPECT_EQ(Vekt_Uniupper(s, 0x3000), 0xFFFF);
  EXPECT_EQ(Vekt_Unilower(s, 0x3042), 0xFFFF);
  EXPECT_EQ(Vekt_Unitype(s, 0x3000), VEKT_CT_OTHER);
  EXPECT_EQ(Vekt_Unitype(s, 0xFFFF), VEKT_CT_OTHER);
  EXPECT_EQ(Vekt_Xoutchar(s, 0x3000), 0xFFFF);
  // A code above one byte has no character in a single-byte session and gives 0xFFFF.
  EXPECT_EQ(Vekt_Xinchar(s, 0x100), 0xFFFF);
}

// Each row gives a unit, its capital, its small letter and its type; ß and the box-drawing unit
// map to themselves in both directions.
TEST(CharsCp850, CaseAndTypes) {
  Session s(850, kPluginPattern);
  struct {
    VektWchar c, upper, lower;
    int type;
  } cases[] = {
      {'a', 'A', 'a', VEKT_CT_LETTER},         {'Z', 'Z', 'z', VEKT_CT_LETTER},
      {'7', '7', '7', VEKT_CT_DIGIT},          {' ', ' ', ' ', VEKT_CT_BLANK},
      {'.', '.', '.', VEKT_CT_OTHER},          {0xE9, 0xC9, 0xE9, VEKT_CT_LETTER},
      {0xC9, 0xC9, 0xE9, VEKT_CT_LETTER},      {0xDF, 0xDF, 0xDF, VEKT_CT_LETTER},
      {0x2500, 0x2500, 0x2500, VEKT_CT_OTHER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Vekt_Uniupper(s, c.c), c.upper) << std::hex << c.c;
    EXPECT_EQ(Vekt_Unilower(s, c.c), c.lower) << std::hex << c.c;
    EXPECT_EQ(Vekt_Unitype(s, c.c), c.type) << std::hex << c.c;
  }
}

TEST(CharsCp850, StringCase) {
  Session s(850, kPluginPattern);
  char out[VEKT_CASE_BYTES];
  // Works on code page bytes: 0xB7 lowers to 0x85 and 0x90 to 0x82; bytes that are not letters
  // pass unchanged.
  EXPECT_EQ(Vekt_Tolower(s, out, "\xB7\x90 ABC-1"), 0);  // "ÀÉ ABC-1"
  EXPECT_STREQ(out, "\x85\x82 abc-1");
  EXPECT_EQ(Vekt_Toupper(s, out,
                         "stra\xE1"
                         "e \x82"),
            0);  // ß has no one-character capital
  EXPECT_STREQ(out,
               "STRA\xE1"
               "E \x90");
  // ÿ's capital is not in code page 850: it keeps its case.
  EXPECT_EQ(Vekt_Toupper(s, out, "\x98"), 0);
  EXPECT_STREQ(out, "\x98");
  // In place.
  char text[] = "MiXeD";
  // Source and destination may be the same buffer.
  EXPECT_EQ(Vekt_Tolower(s, text, text), 0);
  EXPECT_STREQ(text, "mixed");
}

// Rows with n = 0 go to CmnUniCmpi; any other n goes to VektUniCmpni, which compares at most n
// units. Results are -1, 0 or 1, and a string that is a prefix of the other compares lower.
TEST(CharsCp850, CaseBlindComparisons) {
  Session s(850, kPluginPattern);
  struct {
    W a, b;
    unsigned n;  // 0: CmnUniCmpi
    int result;
  } cases[] = {
      {wide({'A', 'b', 'c'}), wide({'a', 'B', 'C'}), 0, 0},
      {wide({'a', 'b', 'c'}), wide({'a', 'b', 'd'}), 0, -1},
      {wide({'a', 'b', 'd'}), wide({'A', 'B', 'C'}), 0, 1},
      {wide({'a', 'b'}), wide({'a', 'b', 'c'}), 0, -1},
      {wide({'a', 'b', 'c'}), wide({'a', 'b'}), 0, 1},
      {wide({0xC9, 't', 0xC9}), wide({0xE9, 'T', 0xE9}), 0, 0},
      {wide({'a', 0x3000}), wide({'a', 'b'}), 0, 1},  // U+FFFF after 'b'
      {wide({'a', 'b', 'c', 'X'}), wide({'A', 'B', 'C', 'y'}), 3, 0},
      {wide({'a', 'b', 'c', 'X'}), wide({'A', 'B', 'C', 'y'}), 4, -1},
      {wide({'a', 'x'}), wide({'A', 'y'}), 1, 0},
      {wide({'a'}), wide({'a'}), 5, 0},
  };
  for (const auto& c : cases) {
    // With n = 3 the rows differing only at index 3 compare equal; with n = 5 the comparison stops
    // at the common terminator and still gives 0.
    const int r = c.n ? VektUniCmpni(s, c.a.data(), c.b.data(), c.n) : CmnUniCmpi(s, c.a.data(), c.b.data());
    EXPECT_EQ(r, c.result) << "n=" << c.n << " a[0]=" << c.a[0];
  }
  // A count of 0 compares nothing, so different strings give 0.
  EXPECT_EQ(VektUniCmpni(s, wide({'a'}).data(), wide({'b'}).data(), 0), 0);
}

TEST(CharsCp850, NarrowingCopiesInASingleByteSession) {
  // In a single-byte session narrowing copies every unit unchanged and returns 0, unlike the 932
  // session below.
  Session s(850, kPluginPattern);
  const W in = wide({0x30AC, 0xFF21, 'a'});
  VektWchar out[8];
  EXPECT_EQ(Vekt_Uninarrow(s, out, in.data()), 0);
  EXPECT_EQ(wideOf(out), (W{0x30AC, 0xFF21, 'a'}));
}

// ---- Buffer limits ------------------------------------------------------------------

TEST(CharsLimits, LongTextIsRefusedWithoutOverrun) {
  Session s(850, kPluginPattern);
  // Xincpy: 256 characters fit, the 257th is refused; the buffer's last unit
  // holds the terminator and nothing is written behind it.
  VektWchar out[VEKT_WIDE_UNITS + 4];
  // The buffer has 4 guard units of 0x5555 past VEKT_WIDE_UNITS, so any write past the terminator
  // slot would show in out[257].
  std::fill(std::begin(out), std::end(out), 0x5555);
  EXPECT_EQ(Vekt_Xincpy(s, out, std::string(256, 'a').c_str()), 0);
  EXPECT_EQ(out[255], 'a');
  EXPECT_EQ(out[256], 0);
  CaptureStderr();
  // Overlong input is refused with -12207, but the first 256 units are still written and
  // terminated before the refusal.
  EXPECT_EQ(Vekt_Xincpy(s, out, std::string(300, 'b').c_str()), -12207);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error: Vekt_Xincpy : 12207");
  EXPECT_EQ(out[255], 'b');
  EXPECT_EQ(out[256], 0);
  EXPECT_EQ(out[257], 0x5555);

  // Xoutcpy: at most 256 characters.
  W long257(257, 'c');
  // Xoutcpy reports the same code with a positive sign and leaves an empty string.
  long257.push_back(0);
  char text[VEKT_XOUT_BYTES];
  CaptureStderr();
  EXPECT_EQ(Vekt_Xoutcpy(s, text, long257.data()), 12207);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error: Vekt_Xoutcpy : 12207");
  EXPECT_STREQ(text, "");

  // Case functions: 257 characters, not 258.
  std::vector<char> caseOut(VEKT_CASE_BYTES + 4, 'Z');
  // The case functions take 257 bytes; at 258 they return -12207 and leave empty output.
  EXPECT_EQ(Vekt_Toupper(s, caseOut.data(), std::string(257, 'd').c_str()), 0);
  EXPECT_EQ(std::string(caseOut.data()), std::string(257, 'D'));
  CaptureStderr();
  EXPECT_EQ(Vekt_Tolower(s, caseOut.data(), std::string(258, 'E').c_str()), -12207);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error: Vekt_Tolower : 12207");
  EXPECT_STREQ(caseOut.data(), "");
}

TEST(CharsLimits, ShiftedOutputStopsWithRoomForSiAndTerminator) {
  // In code page 939 a run of double-byte characters opens with SO (0x0E) and closes with SI
  // (0x0F), each character taking 2 bytes.
  Session s(939, kTablePattern);
  ASSERT_EQ(s.opened, 0);
  const W two = wide({0x3042, 0x3042});
  struct {
    size_t bytes;
    std::string out;
    uint16_t code;
  } cases[] = {
      {7, "\x0E\x44\x81\x44\x81\x0F", 0},
      {6, "\x0E\x44\x81\x0F", kVektTooLong},
      {5, "\x0E\x44\x81\x0F", kVektTooLong},
      {4, "", kVektTooLong},
      {1, "", kVektTooLong},
  };
  for (const auto& c : cases) {
    // Two guard bytes of 'Z' past the limit show whether Vekt_uni2cp writes at out[bytes].
    std::vector<char> out(c.bytes + 2, 'Z');
    EXPECT_EQ(Vekt_uni2cp(s, out.data(), c.bytes, two.data()), c.code) << c.bytes;
    EXPECT_EQ(std::string(out.data()), c.out) << c.bytes;
    EXPECT_EQ(out[c.bytes], 'Z') << c.bytes;
  }
  // Alternating single and double characters: a, SO, pair, then SI, a, SO,
  // pair for each further step, and SI at the end.
  W mixed;
  for (int i = 0; i < 128; ++i) mixed.insert(mixed.end(), {'a', 0x3042});
  mixed.push_back(0);
  // The first 'a', SO and pair take 4 bytes; each of the other 127 steps adds SI, 'a', SO and a
  // pair (5 bytes); then a final SI and the terminator: 4 + 635 + 1 + 1 = 641.
  const size_t exact = 4 + 127 * 5 + 1 + 1;
  std::vector<char> out(Vekt_cpbytes(939, 256) + 2, 'Z');
  EXPECT_EQ(Vekt_Xoutcpy(s, out.data(), mixed.data()), 0);
  EXPECT_EQ(std::strlen(out.data()) + 1, exact);
  EXPECT_EQ(Vekt_uni2cp(s, out.data(), exact, mixed.data()), 0);
  std::fill(out.begin(), out.end(), 'Z');
  // One byte short of 641; the guard byte at exact - 1 must stay 'Z'.
  EXPECT_EQ(Vekt_uni2cp(s, out.data(), exact - 1, mixed.data()), kVektTooLong);
  // The last pair would need 3 bytes and SI: the text ends after the last 'a'
  // (0x81), behind the SI that closed the run before it.
  EXPECT_EQ(std::strlen(out.data()), exact - 5);
  EXPECT_EQ(std::string(out.data()).substr(exact - 10), "\x0E\x44\x81\x0F\x81");
  EXPECT_EQ(out[exact - 1], 'Z');
}

// ---- Double-byte sessions ---------------------------------------------------------

TEST(CharsCp932, LeadBytePairsAndSingles) {
  // Byte 0x82 is a lead byte: 0x82 0xA0 is one character, U+3042, while 0xB6 stands alone as
  // half-width U+FF76.
  Session s(932, kTablePattern);
  ASSERT_EQ(s.opened, 0);
  EXPECT_EQ(toWide(s, "\x82\xA0"), (W{0x3042}));
  const W lone = toWide(s, "\xA0");
  EXPECT_EQ(lone.size(), 1u);
  EXPECT_EQ(toWide(s,
                   "a\x82\xA0\xB6"
                   "b"),
            (W{'a', 0x3042, 0xFF76, 'b'}));
  // A lead byte at the end stands for one unknown character.
  EXPECT_EQ(toWide(s, "a\x82"), (W{'a', 0xFFFD}));
  EXPECT_EQ(toCp(s, wide({'a', 0x3042, 0xFF76, 'b'})),
            "a\x82\xA0\xB6"
            "b");
  // A double-byte code is passed as lead byte times 256 plus trail byte.
  EXPECT_EQ(Vekt_Xinchar(s, 0x82A0), 0x3042);
  EXPECT_EQ(Vekt_Xoutchar(s, 0x3042), 0x82A0);
  // Counts 2 bytes for each unit the text converts to: 'a', the pair and 'b' give 3 units, 6
  // bytes; a lone lead byte is one unit, 2 bytes.
  EXPECT_EQ(Vekt_widebytes(s,
                           "a\x82\xA0"
                           "b"),
            6u);
  EXPECT_EQ(Vekt_widebytes(s, "\x82"), 2u);
}

TEST(CharsCp932, TypesAndCase) {
  Session s(932, kTablePattern);
  // Double-byte letters also carry VEKT_CT_DBCSLETTER; the one-byte half-width letter has only
  // VEKT_CT_LETTER, and U+3000, OTHER in code page 850, is BLANK here.
  EXPECT_EQ(Vekt_Unitype(s, 0x3042), VEKT_CT_LETTER | VEKT_CT_DBCSLETTER);  // あ
  EXPECT_EQ(Vekt_Unitype(s, 0x6F22), VEKT_CT_LETTER | VEKT_CT_DBCSLETTER);  // 漢
  EXPECT_EQ(Vekt_Unitype(s, 0xFF76), VEKT_CT_LETTER);                       // half-width: one byte
  EXPECT_EQ(Vekt_Unitype(s, 'a'), VEKT_CT_LETTER);
  EXPECT_EQ(Vekt_Unitype(s, 0x3000), VEKT_CT_BLANK);
  EXPECT_EQ(Vekt_Uniupper(s, 0xFF41), 0xFF21);  // full-width a
  EXPECT_EQ(Vekt_Unilower(s, 0x0391), 0x03B1);  // Greek alpha
  EXPECT_EQ(Vekt_Uniupper(s, 0x3042), 0x3042);
}

TEST(CharsCp932, Narrowing) {
  // Narrowing returns 1 when any unit changed and 0 otherwise; a voiced katakana becomes two
  // units, so the output can be longer than the input.
  Session s(932, kTablePattern);
  struct {
    W in, out;
    int result;
  } cases[] = {
      {wide({0x30AC}), {0xFF76, 0xFF9E}, 1},  // ガ: KA and the voiced mark
      {wide({0x30D1}), {0xFF8A, 0xFF9F}, 1},  // パ: HA and the semi-voiced mark
      {wide({0x30FE}), {0x30FD, 0xFF9E}, 1},  // ヾ: no half-width base
      {wide({0x30AB, 0xFF21, 0x3000}), {0xFF76, 'A', ' '}, 1},
      {wide({'a', 'b', 0xFF76}), {'a', 'b', 0xFF76}, 0},
      {wide({}), {}, 0},
  };
  for (const auto& c : cases) {
    VektWchar out[16];
    EXPECT_EQ(Vekt_Uninarrow(s, out, c.in.data()), c.result);
    EXPECT_EQ(wideOf(out), c.out);
  }
}

TEST(CharsCp939, ShiftedRoundTrip) {
  Session s(939, kTablePattern);
  ASSERT_EQ(s.opened, 0);
  // Bytes 0xC1 and 0xC2 are single-byte; SO opens and SI closes the double-byte run around 0x44
  // 0x81.
  const std::string text = "\xC1\x0E\x44\x81\x0F\xC2";  // A, SO, あ, SI, B
  const W w = toWide(s, text);
  EXPECT_EQ(w, (W{'A', 0x3042, 'B'}));
  EXPECT_EQ(toCp(s, wide({'A', 0x3042, 'B'})), text);
  // A run that reaches the end is closed.
  EXPECT_EQ(toCp(s, wide({'A', 0x3042})), "\xC1\x0E\x44\x81\x0F");
  // 3 units at 2 bytes each, the same count rule as code page 932.
  EXPECT_EQ(Vekt_widebytes(s, text.c_str()), 6u);
  // An odd byte inside SO/SI never reads past the terminator.
  EXPECT_EQ(toWide(s, "\x0E\x44\x81\x44"), (W{0x3042, 0xFFFD}));
  // A lone SO opens a run but holds no character, so nothing is produced.
  EXPECT_EQ(toWide(s, "\x0E"), W{});
  EXPECT_EQ(Vekt_widebytes(s, "\x0E\x44\x81\x44"), 4u);
}

// ---- Damaged table files ----------------------------------------------------------

class CharsDamagedTable : public testing::Test {
 protected:
  // A copy of the code page 850 file cut to `pages` pages, or with the bytes of
  // pages 13-24 (the case families) set to `fill`.
  std::string copy(size_t pages, int fill = -1) {
    std::vector<uint8_t> data = readFile(std::string(TAVIK_PLUGIN_DIR) + "/oxaw850.tab");
    EXPECT_EQ(data.size(), 30u * kVektPageSize);
    // min() means the copy is only ever cut, never extended; for example, pages = 12 keeps the
    // first 12 * kVektPageSize bytes.
    data.resize(std::min(data.size(), pages * kVektPageSize));
    // The fill is skipped when fewer than 24 pages remain, so a cut copy is never also filled.
    if (fill >= 0 && data.size() >= 24 * kVektPageSize)
      std::fill(data.begin() + 12 * kVektPageSize, data.begin() + 24 * kVektPageSize,
                static_cast<uint8_t>(fill));
    writeFile(dir_.path() + "/oxaw850.tab", data);
    // The '*' takes the code page number, so a session on 850 opens the copy rather than the
    // plugin file.
    return dir_.path() + "/oxaw*.tab";
  }
  ScratchDir dir_;
};

TEST_F(CharsDamagedTable, FastPathsIgnoreWrongCasePages) {
  // Filling with 0x58 makes every 16-bit entry of those pages 0x5858.
  Session s(850, copy(30, 0x58));  // every case entry is U+5858
  ASSERT_EQ(s.opened, 0);
  // ASCII letters map by 0x20 without the table, so the damaged pages do not change these results.
  for (VektWchar c = 'a'; c <= 'z'; ++c) EXPECT_EQ(Vekt_Uniupper(s, c), c - 0x20);
  for (VektWchar c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(Vekt_Unilower(s, c), c + 0x20);
  EXPECT_EQ(Vekt_Uniupper(s, '1'), '1');
  EXPECT_EQ(Vekt_Unilower(s, 0xBF), 0xBF);
  char out[64];
  EXPECT_EQ(Vekt_Toupper(s, out, "Hello, World"), 0);
  EXPECT_STREQ(out, "HELLO, WORLD");
  EXPECT_EQ(CmnUniCmpi(s, wide({'A', 'b'}).data(), wide({'a', 'B'}).data()), 0);
  // Above the fast range the table is read: here its wrong value.
  EXPECT_EQ(Vekt_Uniupper(s, 0xE9), 0x5858);
  EXPECT_EQ(Vekt_Unilower(s, 0xC9), 0x5858);
}

TEST_F(CharsDamagedTable, TruncatedFileGivesThePageCodes) {
  // Cut to 12 pages, the conversion pages remain but the case and type pages are gone.
  Session s(850, copy(12));  // conversion pages only
  ASSERT_EQ(s.opened, 0);
  EXPECT_EQ(Vekt_Uniupper(s, 'q'), 'Q');  // needs no page
  struct {
    std::function<int()> call;
    int result;
    const char* line;
  } cases[] = {
      {[&] { return Vekt_Uniupper(s, 0xE9); }, 12117, "VEKT Error: Vekt_Uniupper : 12117"},
      {[&] { return Vekt_Unilower(s, 0xC9); }, 12117, "VEKT Error: Vekt_Xoutchar : 12117"},
      {[&] { return Vekt_Unitype(s, 'a'); }, -12117, "VEKT Error: Vekt_Unitype : 12117"},
      {[&] { return CmnUniCmpi(s, wide({0xE9}).data(), wide({0xC9}).data()); }, -12117,
       "VEKT Error: CmnUniCmpi : 12117"},
      {[&] { return VektUniCmpni(s, wide({0xE9}).data(), wide({0xC9}).data(), 1); }, -12117,
       "VEKT Error: VektUniCmpni : 12117"},
      {[&] {
         // Byte 0x82 lies above the ASCII fast range, so Toupper needs a case page.
         char out[8];
         return Vekt_Toupper(s, out, "\x82");
       },
       -12117, "VEKT Error: Vekt_Toupper : 12117"},
  };
  for (const auto& c : cases) {
    CaptureStderr();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(GetCapturedStderr(), c.line);
  }
  // Conversions still work.
  EXPECT_EQ(toWide(s, "\x82"), (W{0xE9}));
}

TEST_F(CharsDamagedTable, ConversionFailuresCarryTheirSigns) {
  // An empty file opens, but every conversion fails with 12117: negative from Xincpy, positive
  // from Xoutcpy and the single-character calls.
  Session s(850, copy(0));  // an empty file: no pages at all
  ASSERT_EQ(s.opened, 0);
  VektWchar w[VEKT_WIDE_UNITS];
  char text[VEKT_XOUT_BYTES];
  CaptureStderr();
  EXPECT_EQ(Vekt_Xincpy(s, w, "abc"), -12117);
  EXPECT_EQ(Vekt_Xoutcpy(s, text, wide({'a'}).data()), 12117);
  EXPECT_EQ(Vekt_Xinchar(s, 'a'), 12117);
  EXPECT_EQ(Vekt_Xoutchar(s, 'a'), 12117);
  EXPECT_EQ(GetCapturedStderr(),
            "VEKT Error: Vekt_Xincpy : 12117VEKT Error: Vekt_Xoutcpy : 12117"
            "VEKT Error: Vekt_Xinchar : 12117VEKT Error: Vekt_Xoutchar : 12117");
  // The failed conversions still leave terminated, empty output.
  EXPECT_EQ(w[0], 0);
  EXPECT_STREQ(text, "");
}

TEST_F(CharsDamagedTable, FileCutAfterOpenGivesAShortRead) {
  const std::string pattern = copy(30);
  Session s(850, pattern);
  ASSERT_EQ(s.opened, 0);
  // Cuts the file after the session has opened it, to 6 pages plus 100 bytes.
  ASSERT_EQ(truncate((dir_.path() + "/oxaw850.tab").c_str(), 6 * kVektPageSize + 100), 0);
  EXPECT_EQ(toCp(s, wide({'a'})), "a");  // page 1 is still there
  VektWchar w[VEKT_WIDE_UNITS];
  CaptureStderr();
  // A conversion needing a page past the cut fails with -12302 and leaves w empty.
  EXPECT_EQ(Vekt_Xincpy(s, w, "a"), -12302);
  EXPECT_EQ(GetCapturedStderr(), "VEKT Error: Vekt_Xincpy : 12302");
  EXPECT_EQ(w[0], 0);
  // The failed read held nothing: the session closes cleanly.
  EXPECT_EQ(Vekt_Sessclose(s.s), 0);
  s.s = nullptr;
}

// ---- Opening and the session ----------------------------------------------------

TEST(CharsTableOpen, PatternIsTextNotAFormat) {
  ScratchDir dir;
  // A folder name full of % sequences shows the pattern is used as text.
  const std::string odd = dir.path() + "/t%s%n%x";
  fs::create_directory(odd);
  fs::copy_file(std::string(TAVIK_PLUGIN_DIR) + "/oxaw850.tab", odd + "/oxaw850.tab");
  fs::copy_file(std::string(TAVIK_PLUGIN_DIR) + "/oxaw850.tab", odd + "/plain850");
  // With '*' the number replaces it; with no '*' it is appended, so "plain" opens "plain850".
  for (const std::string& pattern : {odd + "/oxaw*.tab", odd + "/plain"}) {
    Session s(850, pattern);
    EXPECT_EQ(s.opened, 0) << pattern;
    EXPECT_EQ(toWide(s, "\x82"), (W{0xE9}));
  }
  // Only the first '*' takes the number.
  Session s(850, odd + "/oxaw*.tab*");
  // The second '*' stays as a literal character, so no such file exists.
  EXPECT_EQ(s.opened, -12105);
}

TEST(CharsTableOpen, RefusedPaths) {
  ScratchDir dir;
  // The table file opens at a path of any length the system takes.
  auto folderFor = [&](size_t pathLength, char fill) {
    std::string folder = dir.path();
    const size_t want = pathLength - std::strlen("/oxaw850.tab");
    while (folder.size() < want) {
      folder += "/" + std::string(std::min<size_t>(100, want - folder.size() - 1), fill);
      fs::create_directory(folder);
    }
    fs::copy_file(std::string(TAVIK_PLUGIN_DIR) + "/oxaw850.tab", folder + "/oxaw850.tab");
    EXPECT_EQ((folder + "/oxaw850.tab").size(), pathLength);
    return folder;
  };
  for (auto [length, fill] : {std::pair{127, 'c'}, {128, 'd'}, {300, 'e'}}) {
    Session s(850, folderFor(size_t(length), fill) + "/oxaw*.tab");
    EXPECT_EQ(s.opened, 0) << length;
    VektWchar w[VEKT_WIDE_UNITS];
    EXPECT_EQ(Vekt_Xincpy(s, w, "a"), 0) << length;
  }
  struct {
    std::string pattern;
    int result;
  } cases[] = {
      {dir.path() + "/missing*.tab", -12105}, {dir.path(), -12105},  // "<dir>850" does not exist
  };
  for (const auto& c : cases) {
    // A failed open still leaves a session, and every later conversion on it fails with -12104.
    Session s(850, c.pattern);
    EXPECT_EQ(s.opened, c.result) << c.pattern;
    ASSERT_NE(s.s, nullptr);
    VektWchar w[VEKT_WIDE_UNITS];
    CaptureStderr();
    EXPECT_EQ(Vekt_Xincpy(s, w, "a"), -12104);  // the session has no table file
    EXPECT_EQ(GetCapturedStderr(), "VEKT Error: Vekt_Xincpy : 12104");
  }
  // A folder named like the table file is not a table file.
  fs::create_directory(dir.path() + "/sub850");
  // "sub*" becomes "sub850", which is a directory, so the open fails.
  Session s(850, dir.path() + "/sub*");
  EXPECT_EQ(s.opened, -12105);
}

TEST(CharsTableOpen, SessionCodePageAndSubstitution) {
  Session sb(850, kPluginPattern);
  // A single-byte session substitutes 0xFFFF and a double-byte one 0xFFFD; only the double-byte
  // check looks at tableSlot.
  EXPECT_EQ(sb.s->codePage, 850);
  EXPECT_EQ(sb.s->substChar, 0xFFFF);
  Session db(932, kTablePattern);
  EXPECT_EQ(db.s->codePage, 932);
  EXPECT_EQ(db.s->substChar, 0xFFFD);
  EXPECT_NE(db.s->tableSlot, 0);
}

TEST(CharsTableOpen, ClosedSessionIsRefused) {
  VektSession* s = nullptr;
  ASSERT_EQ(Vekt_Sessopen(200, 850, kPluginPattern.c_str(), 0, &s), 0);
  ASSERT_EQ(Vekt_Sessclose(s), 0);
  VektWchar w[VEKT_WIDE_UNITS];
  CaptureStderr();
  // Calls on a closed session give 12103, with each function's own sign; a null session gives the
  // same code.
  EXPECT_EQ(Vekt_Unitype(s, 'a'), -12103);
  EXPECT_EQ(Vekt_Xincpy(s, w, "a"), -12103);
  EXPECT_EQ(Vekt_Uniupper(nullptr, 'a'), 12103);
  EXPECT_EQ(
      GetCapturedStderr(),
      "VEKT Error: Vekt_Unitype : 12103VEKT Error: Vekt_Xincpy : 12103VEKT Error: Vekt_Uniupper : 12103");
}

TEST(CharsTableOpen, TablePagesNeverExhaustASmallPool) {
  // 11 buffers; the double-byte table has 192 pages, all of them read here
  // several times over.
  Session s(932, kTablePattern, 50);
  ASSERT_EQ(s.opened, 0);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t c = 0x3000; c < 0x10000; c += 0x400) {
      ASSERT_GE(Vekt_Unitype(s, static_cast<uint16_t>(c)), 0) << std::hex << c;
      ASSERT_LT(Vekt_Uniupper(s, static_cast<uint16_t>(c)), 0x10000);
      ASSERT_LT(Vekt_Xoutchar(s, static_cast<uint16_t>(c)), 0x10000);
    }
    uint16_t code = 0;
    // Draining after each round must report code 0; afterwards conversion still works and the
    // session closes with 0.
    Vekt_fifodrain(s, -1, &code);  // as closing a book does
    ASSERT_EQ(code, 0);
  }
  EXPECT_EQ(toWide(s, "\x82\xA0"), (W{0x3042}));
  EXPECT_EQ(Vekt_Sessclose(s.s), 0);
  s.s = nullptr;
}

// ---- Internal string functions --------------------------------------------------

TEST(CharsInternal, CountedAndTerminatedCase) {
  Session s(850, kPluginPattern);
  // A counted string: unit 0 is the count (4), which the w functions keep while mapping the 4
  // units after it.
  W counted{4, 'a', 0xDF, 0xE9, 'Z'};
  W out(5);
  EXPECT_EQ(Vekt_upperw(s, out.data(), counted.data()), 0);
  EXPECT_EQ(out, (W{4, 'A', 0xDF, 0xC9, 'Z'}));
  EXPECT_EQ(Vekt_lowerw(s, counted.data(), counted.data()), 0);  // in place
  EXPECT_EQ(counted, (W{4, 'a', 0xDF, 0xE9, 'z'}));
  W z = wide({'M', 0xC9, 'x'});
  // The z functions work in place on 0-terminated text.
  Vekt_lowerz(s, z.data());
  EXPECT_EQ(wideOf(z.data()), (W{'m', 0xE9, 'x'}));
  Vekt_upperz(s, z.data());
  EXPECT_EQ(wideOf(z.data()), (W{'M', 0xC9, 'X'}));
  EXPECT_EQ(Vekt_wstrlen2(z.data()), 3u);
  EXPECT_EQ(Vekt_widebytes(s, "abc"), 6u);
  // Set operator words convert through the table.
  EXPECT_EQ(Vekt_Setops(s, "&", "|", "\x82t"), 0);
  EXPECT_EQ(wideOf(s.s->ops[2]), (W{0xE9, 't'}));
}

TEST(CharsInternal, CpBytes) {
  // Bytes for 10 characters plus a terminator: one per character in 850 and two in 932; 939 needs
  // more than two, for SO and SI.
  EXPECT_EQ(Vekt_cpbytes(850, 10), 11u);
  EXPECT_EQ(Vekt_cpbytes(932, 10), 21u);
  EXPECT_EQ(Vekt_cpbytes(939, 10), 32u);
}

// ---- Host bytes, PC bytes, Latin-1 ------------------------------------------------

TEST(CharsHostBytes, FixedMapping) {
  struct {
    int cp;
    VektWchar c;
    int byte;
  } cases[] = {
      {500, 0x00D7, 0x20}, {500, 'A', 0xC1},    {500, '[', 0x4A},    {500, 0x00E9, 0x51}, {500, 0x0001, 0x01},
      {500, 0x0004, 0x04}, {500, 0x0002, 0x00}, {500, 0x0085, 0x00}, {500, 0x00A0, 0x00}, {500, 0xE905, 0x05},
      {500, 0x2190, 0x2B}, {500, 0x2502, 0xBF}, {500, 0x2666, 0x04}, {500, 0x2667, 0x00}, {500, 0x2195, 0xFF},
      {500, 0x0100, 0xFF}, {500, 0x00FF, 0xFF}, {351, 'A', 0xC1},    {351, '[', 0xAD},    {351, ']', 0xBD},
      {351, '^', 0x5F},    {351, '!', 0x5A},    {351, 0x00C7, 0xB8}, {351, 0x00B7, 0xB6}, {351, 0x0080, 0xFF},
      {351, 0x00E9, 0xFF}, {351, 0x0002, 0x02}, {351, 0x0005, 0xFF}, {351, 0x2190, 0x9F}, {351, 0x25BC, 0xBA},
      {351, 0xE93F, 0x3F}, {351, 0x3000, 0xFF},
  };
  // Maps without a session; units with no host byte give 0xFF or 0x00 depending on the row, e.g.
  // U+0100 gives 0xFF and U+0085 gives 0x00 in code page 500.
  for (const auto& c : cases) EXPECT_EQ(Vekt_unihostchr(c.cp, c.c), c.byte) << c.cp << " " << std::hex << c.c;
  // The printable ranges are the published code pages.
  for (VektWchar c = 0x20; c <= 0xFE; ++c) {
    // The control range, U+00D7 (mapped to 0x20 above) and, for 351, the brackets and caret differ
    // from glibc, so they are left out of the comparison.
    if (c >= 0x7F && c <= 0xA0) continue;
    if (c == 0xD7) continue;
    EXPECT_EQ(Vekt_unihostchr(500, c), iconvByte("IBM500", c)) << std::hex << c;
    if (c <= 0x7E && c != '[' && c != ']' && c != '^') {
      EXPECT_EQ(Vekt_unihostchr(351, c), iconvByte("IBM037", c)) << std::hex << c;
    }
  }
  const W word = wide({'a', 0xD7, 'B'});
  uint8_t out[8];
  Vekt_uni2host(500, out, sizeof out, word.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "\x81\x20\xC2");
  // The size counts the terminator: 3 bytes hold two characters.
  Vekt_uni2host(500, out, 3, word.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "\x81\x20");
}

TEST(CharsPcBytes, WideToPc) {
  const W in = wide({'A', 0xE9, 0x2500, 0x2551, 0x250C, 0x2503, 0x2575, 0x25BA, 0x2666, 0x3042, 0x257D});
  char out[16];
  // Units with no one-byte form are replaced, e.g. U+2500 becomes '_' and U+250C a space.
  Vekt_uni2pc(out, sizeof out, in.data());
  EXPECT_EQ(std::string(out), "A\xE9_| ||\xB0\xB0\xA8\xA8");
  std::memset(out, 'Z', sizeof out);
  // A null source writes nothing, so the 'Z' stays.
  Vekt_uni2pc(out, sizeof out, nullptr);
  EXPECT_EQ(out[0], 'Z');
  Vekt_uni2pc(out, 3, in.data());
  EXPECT_EQ(std::string(out), "A\xE9");
}

TEST(CharsPcBytes, Cp850ToLatin1) {
  struct {
    uint8_t from, to;
  } cases[] = {
      {0xF1, 0xB1}, {0xF8, 0xB0}, {0x82, 0xE9}, {0xE1, 0xDF}, {0xB3, '|'},  {0xC5, '|'},
      {0xD9, '|'},  {0xBF, ' '},  {0xDA, ' '},  {0xC4, '_'},  {0x9F, 0x9F}, {0xD5, 0xD5},
      {0xFF, 0xFF}, {0xB1, 0xB1}, {0xCD, 0xCD}, {0xFE, 0xFE}, {'A', 'A'},
  };
  for (const auto& c : cases) {
    char text[2] = {static_cast<char>(c.from), 0};
    // Rewrites the 0-terminated text in place, one byte at a time.
    Vekt_pc2latin(text);
    EXPECT_EQ(uint8_t(text[0]), c.to) << std::hex << int(c.from);
  }
  // Every byte whose character is in Latin-1 becomes that byte.
  for (unsigned b = 0x80; b < 0xFF; ++b) {
    // Bytes whose glibc character is above U+00FF are skipped; the table above covers some of
    // them.
    const VektWchar u = iconvChar("IBM850", static_cast<uint8_t>(b));
    if (u > 0xFF) continue;
    char text[2] = {static_cast<char>(b), 0};
    Vekt_pc2latin(text);
    EXPECT_EQ(uint8_t(text[0]), u) << std::hex << b;
  }
}

}  // namespace
