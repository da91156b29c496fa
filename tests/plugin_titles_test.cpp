// Titles of the outline: the code page 850 table against the characters
// iconv names for each byte, the translated title's quotes, and trimming.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <string>

#include "topic_location.h"

namespace {

// The Unicode character of a code page 850 byte, by iconv.
char32_t cp850Character(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", "CP850");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFFFFFF;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t inLeft = 1, outLeft = 4;
  const std::size_t n = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (n == static_cast<std::size_t>(-1)) return 0xFFFFFFFF;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(OutlineTitles, CodePage850TableIsLatin1WithItsExceptions) {
  // The table's own choices: characters Latin-1 has but the table does not
  // take, and three numbers that move.
  const std::map<int, int> exceptions = {{0x2D, 0x84}, {0x7F, 0x80}, {0x92, 0x80}, {0xAB, 0x80}, {0xAC, 0x80},
                                         {0xF3, 0x80}, {0xCF, 0x80}, {0xDD, 0x80}, {0xEF, 0x80}, {0xF9, 0x80},
                                         {0xFF, 0x80}, {0xF7, 0xC6}, {0xFC, 0xB2}, {0xFD, 0xB3}};
  int withoutCounterpart = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto it = exceptions.find(b);
    const char32_t c = cp850Character(static_cast<unsigned char>(b));
    ASSERT_NE(c, 0xFFFFFFFFu);
    if (it != exceptions.end()) {
      EXPECT_EQ(cp850ToPdfDocEncoding[b], it->second);
    } else if (c > 0xFF) {
      EXPECT_EQ(cp850ToPdfDocEncoding[b], 0x80);
      ++withoutCounterpart;
    } else {
      EXPECT_EQ(cp850ToPdfDocEncoding[b], c);
    }
  }
  EXPECT_EQ(withoutCounterpart, 32);  // florin, box drawing, shades, dotless i, double low line, black square
  EXPECT_EQ(cp850ToPdfDocEncoding[0x82], 0xE9);  // e acute
  EXPECT_EQ(cp850ToPdfDocEncoding[0x9C], 0xA3);  // pound sign
}

TEST(OutlineTitles, TranslatedTitlePairsQuotes) {
  struct Case {
    std::string title, translated;
  };
  const Case cases[] = {
      {"Plain Title", "Plain Title"},
      {"Self-contained",
       "Self\x84"
       "contained"},
      {"The 'word' here", "The \x8Fword\x90 here"},
      {"Gardener's Year", "Gardener\x8Fs Year"},  // the look-up turns a lone one into 0x90, then 0x27
      {"\"Quoted\" and \"again\"",
       "\x8DQuoted\x8E and \x8D"
       "again\x8E"},
      {"caf\x82", "caf\xE9"},
  };
  for (const Case& c : cases) EXPECT_EQ(dovkTranslateTitle(c.title), c.translated) << c.title;
}

TEST(OutlineTitles, PruneTrimsBlanksOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"  x y  ", "x y"}, {"   ", ""}, {"", ""}, {"\tx\t", "\tx\t"}, {"x", "x"}};
  for (const Case& c : cases) {
    std::string buffer = c.in;
    dovkPruneBlanks(buffer.data());
    EXPECT_STREQ(buffer.c_str(), c.out.c_str()) << '"' << c.in << '"';
  }
}

}  // namespace
