// The generated character-table files, read raw: layout, families and the
// half-width correspondence.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "storage/chartab.h"

namespace {

struct TableFile {
  std::vector<uint8_t> bytes;
  bool dbcs;

  TableFile(const std::string& path, bool doubleByte) : dbcs(doubleByte) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  // Entry of v in a family, big-endian, at page base + (v >> 11), entry v & 0x7FF.
  uint16_t at(VektTabFamily family, uint32_t v) const {
    const size_t page = kVektTabBase[dbcs][family] + (v >> 11);
    const size_t offset = (page - 1) * kVektPageSize + 2 * (v & 0x7FF);
    return static_cast<uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
  }
};

const std::string kCp850 = std::string(TAVIK_PLUGIN_DIR) + "/oxaw850.tab";
const std::string kCp932 = std::string(TAVIK_TABLE_DIR) + "/oxaw932.tab";
const std::string kCp939 = std::string(TAVIK_TABLE_DIR) + "/oxaw939.tab";

TEST(Mktable, FileSizes) {
  EXPECT_EQ(TableFile(kCp850, false).bytes.size(), 30u * 4096);
  EXPECT_EQ(TableFile(kCp932, true).bytes.size(), 192u * 4096);
  EXPECT_EQ(TableFile(kCp939, true).bytes.size(), 192u * 4096);
}

TEST(Mktable, SingleByteFamilies) {
  const TableFile t(kCp850, false);
  struct {
    VektTabFamily family;
    uint32_t v;
    uint16_t entry;
  } cases[] = {
      {VEKT_TAB_FROMCP, 0x41, 'A'},  {VEKT_TAB_FROMCP, 0x82, 0xE9},  {VEKT_TAB_FROMCP, 0xC4, 0x2500},
      {VEKT_TAB_TOCP, 0xE9, 0x82},   {VEKT_TAB_TOCP, 0x2500, 0xC4},  {VEKT_TAB_TOCP, 0x0100, 0x1A},
      {VEKT_TAB_TOCP, 0x2FFF, 0x1A}, {VEKT_TAB_UPPER, 'a', 'A'},     {VEKT_TAB_UPPER, 0xE9, 0xC9},
      {VEKT_TAB_UPPER, 0xFF, 0xFF},  {VEKT_TAB_UPPER, 0x3B1, 0x391}, {VEKT_TAB_LOWER, 0xC9, 0xE9},
      {VEKT_TAB_LOWER, 0x178, 0xFF}, {VEKT_TAB_TYPE, 'a', 0x02},     {VEKT_TAB_TYPE, '0', 0x04},
      {VEKT_TAB_TYPE, ' ', 0x08},    {VEKT_TAB_TYPE, '\t', 0x08},    {VEKT_TAB_TYPE, ',', 0x10},
      {VEKT_TAB_TYPE, 0xE9, 0x02},   {VEKT_TAB_TYPE, 0x2500, 0x10},  {VEKT_TAB_TYPE, 0, 0x10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.at(c.family, c.v), c.entry) << "family " << c.family << " v " << std::hex << c.v;
}

TEST(Mktable, DoubleByteFamilies) {
  const TableFile t(kCp932, true);
  const TableFile s(kCp939, true);
  EXPECT_EQ(t.at(VEKT_TAB_FROMCP, 0x82A0), 0x3042);
  EXPECT_EQ(t.at(VEKT_TAB_FROMCP, 0x82), 0xFFFD);  // a lead byte alone
  EXPECT_EQ(t.at(VEKT_TAB_TOCP, 0x3042), 0x82A0);
  EXPECT_EQ(t.at(VEKT_TAB_TOCP, 'a'), 'a');
  EXPECT_EQ(s.at(VEKT_TAB_FROMCP, 0x4481), 0x3042);
  EXPECT_EQ(s.at(VEKT_TAB_TOCP, 0x3042), 0x4481);
  EXPECT_EQ(s.at(VEKT_TAB_TOCP, 'a'), 0x81);
  EXPECT_EQ(s.at(VEKT_TAB_TOCP, 0x0E01), 0x3F);  // Thai: EBCDIC SUB, the code page lacks it
  // Double-byte letters: letters whose code-page form is two bytes.
  EXPECT_EQ(t.at(VEKT_TAB_TYPE, 0x3042), 0x22);
  EXPECT_EQ(t.at(VEKT_TAB_TYPE, 0xFF21), 0x22);
  EXPECT_EQ(t.at(VEKT_TAB_TYPE, 0xFF76), 0x02);
  EXPECT_EQ(t.at(VEKT_TAB_TYPE, 'a'), 0x02);
  EXPECT_EQ(t.at(VEKT_TAB_TYPE, 0x3000), 0x08);
  EXPECT_EQ(t.at(VEKT_TAB_TYPE, 0x3001), 0x10);
}

TEST(Mktable, HalfWidthForms) {
  const TableFile t(kCp932, true);
  // Full-width ASCII narrows by the fixed offset.
  for (uint32_t c = 0xFF01; c <= 0xFF5E; ++c)
    EXPECT_EQ(t.at(VEKT_TAB_NARROW, c), c - 0xFEE0) << std::hex << c;
  struct {
    uint32_t c;
    uint16_t half;
  } cases[] = {
      {0x3000, 0x20},   {0x30A2, 0xFF71}, {0x30F2, 0xFF66}, {0x30FC, 0xFF70},
      {0x3002, 0xFF61}, {0x30AB, 0xFF76}, {0x30AC, 0xFF76}, {0x30F4, 0xFF73},
      {0x30D1, 0xFF8A}, {0x30D0, 0xFF8A}, {0x30FE, 0x30FD},  // the base has no half-width form; the mark
                                                             // follows it
      {0x30F7, 0x30F7},                                      // no sound mark follows it, so it keeps its form
      {0x3042, 0x3042}, {'a', 'a'},       {0xFF76, 0xFF76},
  };
  for (const auto& c : cases) EXPECT_EQ(t.at(VEKT_TAB_NARROW, c.c), c.half) << std::hex << c.c;
  // Every voiced katakana narrows to a half-width form.
  for (uint32_t c = 0x30A0; c < 0x3100; ++c)
    if (Vekt_soundmark(static_cast<VektWchar>(c)) && c != 0x30FE) {
      const uint16_t half = t.at(VEKT_TAB_NARROW, c);
      EXPECT_TRUE(half >= 0xFF66 && half <= 0xFF9D) << std::hex << c;
    }
}

}  // namespace
