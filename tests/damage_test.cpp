// Damaged books on the whole road the plug-in takes: open (file and byte
// range), book values, control values, every line of every topic, searches in
// modes 1 to 3 (ranked and in book order), hit walks and masks, topic ids,
// close; library indexes through their open, the library search and the
// spelling aid. Realistic books are written, then broken in a fixed set of ways per
// seed (bytes, fields, runs, truncation, header fields, word-list nodes, the
// record tables, posting pages, and the version 3 offset table, directories
// and occurrence lists); every call must come back with one of the engine's
// codes, and the sanitizers must stay quiet.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "book_postings.h"
#include "hang_watch.h"
#include "book_tables.h"
#include "book_v3.h"
#include "book_writer.h"
#include "library_index.h"
#include "sample_book.h"
#include "vekt.h"

namespace {

using testkit::Book;

// ---- hang watch -------------------------------------------------------------
// The seed and step a hang is reported at.
volatile sig_atomic_t& gSeed = hangwatch::seed;
// Each step stores the name of the call it is about to make here, and a road ends by storing an
// empty string. A hang report then names the engine call that did not return.
const char* volatile& gStep = hangwatch::where;
using hangwatch::HangWatch;

// ---- codes ------------------------------------------------------------------

bool engineCode(int c) {
  // Codes counted as the engine's: a fixed handful plus the range 12001 to 12307. documented
  // accepts them with either sign.
  static const std::set<int> small{4, 24, 99, 207, 208, 433, 1013};
  return small.count(c) || (c >= 12001 && c <= 12307);
}

// 0, 1, or a code of the engine (raised ones negative).
bool documented(int r) { return r == 0 || r == 1 || engineCode(r < 0 ? -r : r); }

// Positive codes Vekt_Search returns without raising.
bool searchResult(int r) {
  // Positive codes are accepted only in the listed ranges, while negative ones may be any engine
  // code. For example, 12204 and -12001 pass, but 12001 fails.
  if (r == 0 || r == 1 || (r < 0 && engineCode(-r))) return true;
  return (r >= 12204 && r <= 12210) || (r >= 12215 && r <= 12219) || r == 12222;
}

// ---- the books ----------------------------------------------------------------

testkit::BookModel model() { return testkit::sampleBookModel(); }

// One undamaged book together with the layouts Damager uses to aim at its structures. post is
// meaningful only when postings is true, tables may be empty, and v3 is set only for the version 3
// books.
struct Base {
  const char* name;
  Book book;
  bool postings;
  testkit::PostingsLayout post;
  testkit::TablesLayout tables;
  std::optional<testkit::V3Layout> v3;  // version 3 structures
};

std::vector<Base> bases() {
  std::vector<Base> out;
  {
    Book b = testkit::writeBook(model());
    testkit::BookTables t;
    t.relations = {{u"printer", u"printers"}, {u"fox", u"dog"}};
    t.partEntries = 1;
    testkit::TablesLayout tl = testkit::addTables(b, t);
    testkit::PostingsLayout p = testkit::addPostings(b);
    // The aggregate is positional: name, book, postings flag, postings layout, table layout.
    out.push_back({"1.2", std::move(b), true, p, tl});
  }
  {
    Book b = testkit::writeBook(model(), testkit::pagedSampleOptions());
    testkit::PostingsLayout pl = testkit::addPostings(b, testkit::pagedSamplePostings());
    out.push_back({"1.2 paged", std::move(b), true, pl, {}});
  }
  {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    o.chainPartEntries = 3;
    Book b = testkit::writeBook(model(), o);
    testkit::V3Layout v3 = testkit::addOccurrences(
        b, {.offsetEntriesPerPage = 4, .leafEntries = 8, .keyPartEntries = 2, .groupPartEntries = 1});
    // A 1.3 book has no postings layout. Its occurrence structures are described by the V3Layout
    // instead.
    out.push_back({"1.3", std::move(b), false, {}, {}, std::move(v3)});
  }
  {
    // Half the words with 3-byte ids: a second word list on pages of its own.
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    o.treeLevels = {3, 0};
    o.familiesPerLeafEntry = 2;
    // The model is written once only to count its words. Half of that count goes to twoByteIds for
    // the write that is kept.
    o.twoByteIds = unsigned(testkit::writeBook(model(), o).layout.words.size() / 2);
    Book b = testkit::writeBook(model(), o);
    testkit::BookTables t;
    t.v3Relations = {{u"printer", u"printers"}, {u"fox", u"dog"}};
    testkit::TablesLayout tl = testkit::addTables(b, t);
    testkit::V3Layout v3 = testkit::addOccurrences(b, {.leafEntries = 8, .keyPartEntries = 2});
    out.push_back({"1.3 3-byte ids", std::move(b), false, {}, tl, std::move(v3)});
  }
  return out;
}

// ---- damage ---------------------------------------------------------------------

struct Damager {
  // All choices come from this generator, seeded per case, so a seed reproduces the same damage
  // every run.
  std::mt19937 rng;
  explicit Damager(unsigned seed) : rng(seed) {}

  // Returns 0 for n = 0 instead of taking a modulo by zero. Empty tables therefore pick index 0.
  unsigned below(unsigned n) { return n ? unsigned(rng() % n) : 0; }
  uint16_t value() {
    static const uint16_t odd[] = {0, 1, 2, 0xFF, 0xF0, 0xFE, 0x7FFF, 0x8000, 0xFFFF, 0x0FFF, 4096};
    // Two times in three (below(3) nonzero) the value is taken from the edge-value table;
    // otherwise it is 16 random bits.
    return below(3) ? odd[below(sizeof odd / sizeof odd[0])] : uint16_t(rng());
  }
  void put16(std::vector<uint8_t>& v, size_t at) {
    // The write is dropped unless both bytes lie inside the image, which may have been truncated.
    // The value is stored high byte first.
    if (at + 1 >= v.size()) return;
    uint16_t x = value();
    v[at] = uint8_t(x >> 8);
    v[at + 1] = uint8_t(x);
  }
  // Writes that fall past a truncated image are dropped.
  static void set(std::vector<uint8_t>& v, size_t at, uint8_t x) {
    if (at < v.size()) v[at] = x;
  }
  void run(std::vector<uint8_t>& v, size_t at, unsigned len) {
    // Writes up to len random bytes and stops at the end of the image.
    for (unsigned i = 0; i < len && at + i < v.size(); ++i) v[at + i] = uint8_t(rng());
  }
  size_t pageAt(const Book& b, uint16_t page, uint16_t off) {
    // Page numbers start at 1 and follow blocksBefore leading blocks. For example, with
    // blocksBefore 0, page 1 offset 20 is byte 20, and page 3 starts at 2 * kPageSize.
    return (size_t(b.layout.blocksBefore) + page - 1) * testkit::kPageSize + off;
  }

  // Breaks the image one way; returns what it did, for the failure message.
  std::string damage(Book& b, const testkit::PostingsLayout* post, const testkit::TablesLayout* tables,
                     const testkit::V3Layout* v3 = nullptr) {
    auto& v = b.bytes;
    const testkit::Layout& L = b.layout;
    // Kind 12, the version 3 damage, can only be drawn when v3 is given. Without it, below(12)
    // gives kinds 0 to 11.
    const unsigned kind = below(v3 ? 13 : 12);
    if (kind == 12) return damageV3(b, *v3);
    switch (kind) {
      case 0: {  // single bytes anywhere
        unsigned n = 1 + below(4);
        for (unsigned i = 0; i < n; ++i) set(v, below(unsigned(v.size())), uint8_t(rng()));
        return "bytes";
      }
      case 1: {  // a u16 field at an even offset
        put16(v, below(unsigned(v.size() / 2)) * 2);
        return "u16";
      }
      case 2: {  // a run of bytes
        run(v, below(unsigned(v.size())), 1 + below(64));
        return "run";
      }
      case 3: {  // truncation
        // below may return 0, leaving an empty image. Later damage to the same copy then writes
        // nothing.
        v.resize(below(unsigned(v.size())));
        return "truncated to " + std::to_string(v.size());
      }
      case 4: {  // a header field
        static const uint16_t fields[] = {8,  16, 18, 20, 22, 26, 28, 34, 36,  38,  44,  46,  52, 54,
                                          56, 58, 60, 62, 64, 76, 86, 88, 140, 150, 160, 170, 180};
        uint16_t f = fields[below(sizeof fields / sizeof fields[0])];
        // Offsets 8 and 20 get a single byte. Every other listed header offset gets a 16-bit
        // value.
        if (f == 20 || f == 8)
          set(v, pageAt(b, 1, f), uint8_t(value()));
        else
          put16(v, pageAt(b, 1, f));
        return "header field " + std::to_string(f);
      }
      case 5: {  // a word-list node: the root or a leaf entry
        // The root is chosen one time in three, and always when the layout lists no leaf entries.
        if (below(3) == 0 || L.leafEntries.empty()) {
          size_t at = pageAt(b, 1, L.rootOffset) + below(24);
          if (below(2))
            put16(v, at);
          else
            set(v, at, uint8_t(value()));
          return "root node";
        }
        const auto& e = L.leafEntries[below(unsigned(L.leafEntries.size()))];
        size_t at = pageAt(b, e.page, e.offset) + below(16);
        if (below(2))
          put16(v, at);
        else
          set(v, at, uint8_t(rng()));
        return "leaf entry " + std::to_string(e.page) + ":" + std::to_string(e.offset);
      }
      case 6: {  // a word-list child page
        // With no word pages listed, the damage is drawn again with a fresh kind. Cases 9 and 10
        // do the same when their target is absent.
        if (L.wordPages.empty()) return damage(b, post, tables, v3);
        uint16_t p = L.wordPages[below(unsigned(L.wordPages.size()))];
        // Half the time the offset falls in the page's first 16 bytes; otherwise it may fall
        // anywhere in the page.
        size_t at = pageAt(b, p, uint16_t(below(below(2) ? 16 : testkit::kPageSize)));
        if (below(2))
          put16(v, at);
        else
          run(v, at, 1 + below(8));
        return "word page " + std::to_string(p);
      }
      case 7: {  // T1 or T2
        const testkit::ChainPlace& c = below(2) ? L.t1 : L.t2;
        size_t part = below(unsigned(c.pages.size()));
        uint16_t off = part == 0 ? c.headerOffset : 0;
        // Adds 3 to the entry count of the part, so a write can land a little past that part's
        // entries as well as inside them.
        unsigned span = (part < c.partCounts.size() ? c.partCounts[part] : 0) + 3;
        put16(v, pageAt(b, c.pages[part], uint16_t(off + 2 * below(span))));
        return std::string(&c == &L.t1 ? "T1" : "T2") + " part " + std::to_string(part);
      }
      case 8: {  // a record: its length prefix, its tokens or its page's used length
        const auto& r = L.records[below(unsigned(L.records.size()))];
        unsigned how = below(3);
        if (how == 0)
          set(v, pageAt(b, r.page, r.offset), uint8_t(value()));
        else if (how == 1)
          set(v, pageAt(b, r.page, uint16_t(r.offset + 1 + below(r.length))), uint8_t(rng()));
        else
          put16(v, pageAt(b, r.page, uint16_t(2 * below(3))));
        return "record page " + std::to_string(r.page) + ":" + std::to_string(r.offset);
      }
      case 9: {  // postings: directory, page head, a record
        if (!post) return damage(b, post, tables, v3);
        unsigned how = below(3);
        if (how == 0) {
          put16(v, pageAt(b, post->directoryPage,
                          uint16_t(post->directoryOffset + below(4 + 5 * unsigned(post->pages.size())))));
          return "posting directory";
        }
        uint16_t p = post->pages[below(unsigned(post->pages.size()))];
        if (how == 1) {
          put16(v, pageAt(b, p, uint16_t(2 * below(2))));
          return "posting page head " + std::to_string(p);
        }
        auto it = post->places.begin();
        std::advance(it, below(unsigned(post->places.size())));
        const testkit::PostingPlace& pl = it->second;
        // below(length + 1) allows an offset one byte past the posting as well as inside it.
        size_t at = pageAt(b, pl.page, uint16_t(pl.offset + below(pl.length + 1u)));
        if (below(2))
          set(v, at, uint8_t(value()));
        else
          run(v, at, 1 + below(6));
        return "posting of id " + std::to_string(it->first);
      }
      case 10: {  // a part of the relation table: its count, link or entries
        if (!tables || tables->relation.pages.empty()) return damage(b, post, tables, v3);
        const testkit::TablePlace& t = tables->relation;
        size_t part = below(unsigned(t.pages.size()));
        // The write lands on one of the part's first 2 + 2 * entries 16-bit words, counted from
        // its offset.
        put16(v, pageAt(b, t.pages[part], uint16_t(t.offsets[part] + 2 * below(2 + 2 * t.partCounts[part]))));
        return "relation part " + std::to_string(part);
      }
      default: {  // many bytes at once
        unsigned n = 5 + below(30);
        for (unsigned i = 0; i < n; ++i) set(v, below(unsigned(v.size())), uint8_t(rng()));
        return "many bytes";
      }
    }
  }

  // The version 3 structures: header fields, the offset table, the key
  // directory and leaf pages, an occurrence record, the group directory.
  std::string damageV3(Book& b, const testkit::V3Layout& v3) {
    auto& v = b.bytes;
    // Picks one of six targets with equal chance. The default branch covers the group directory.
    switch (below(6)) {
      case 0: {
        static const uint16_t fields[] = {8, 92, 94, 98, 122, 124, 126, 128, 130, 132, 138, 21, 50};
        const uint16_t f = fields[below(sizeof fields / sizeof fields[0])];
        // Offsets 8 and 21 get a single byte. Every other listed header offset gets a 16-bit
        // value.
        if (f == 8 || f == 21)
          set(v, pageAt(b, 1, f), uint8_t(value()));
        else
          put16(v, pageAt(b, 1, f));
        return "v3 header field " + std::to_string(f);
      }
      case 1: {
        const uint16_t p = v3.offsetPages[below(unsigned(v3.offsetPages.size()))];
        // Either one of the page's first two 16-bit words, or a byte from offset 4 up to 4 + 63.
        const size_t at = pageAt(b, p, uint16_t(below(2) ? 2 * below(2) : 4 + below(4 * 16)));
        if (below(2))
          put16(v, at);
        else
          run(v, at, 1 + below(4));
        return "offset table page " + std::to_string(p);
      }
      case 2: {
        if (below(2) || v3.keyPartPages.empty()) {
          put16(v, pageAt(b, 1, uint16_t(v3.keyDirOffset + below(10))));
          return "key directory";
        }
        const uint16_t p = v3.keyPartPages[below(unsigned(v3.keyPartPages.size()))];
        put16(v, pageAt(b, p, uint16_t(below(10))));
        return "key directory part " + std::to_string(p);
      }
      case 3: {
        const uint16_t p = v3.leafPages[below(unsigned(v3.leafPages.size()))];
        const size_t at = pageAt(b, p, uint16_t(below(4 + 8 * 8)));
        if (below(2))
          put16(v, at);
        else
          set(v, at, uint8_t(rng()));
        return "leaf page " + std::to_string(p);
      }
      case 4: {
        auto it = v3.places.begin();
        std::advance(it, below(unsigned(v3.places.size())));
        const size_t at = pageAt(b, it->second.page, it->second.offset) + below(it->second.length + 2);
        if (below(2))
          set(v, at, uint8_t(value()));
        else
          run(v, at, 1 + below(6));
        return "occurrences of id " + std::to_string(it->first);
      }
      default: {
        // The second part is chosen only when the layout has one; otherwise the first part in page
        // 1 is damaged.
        const bool second = below(2) && !v3.groupPartPages.empty();
        const size_t at = second ? pageAt(b, v3.groupPartPages[0], uint16_t(below(16)))
                                 : pageAt(b, 1, uint16_t(v3.groupDirOffset + below(16)));
        put16(v, at);
        return second ? "group directory part 2" : "group directory";
      }
    }
  }
};

// ---- the road -------------------------------------------------------------------

class DamageTest : public ::testing::Test {
 protected:
  // mkdtemp needs a writable, NUL-terminated buffer ending in XXXXXX. The directory it creates
  // holds every book a test saves.
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vektdamage-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override {
    std::error_code ec;
    // Uses the error_code overload, so a failed removal does not throw out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }

  // Copies the text into engine units and appends the terminating 0 that the engine calls expect.
  static std::vector<VektWchar> wide(std::u16string_view s) {
    std::vector<VektWchar> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  }

  // Opens a session with the code tables found under TAVIK_PLUGIN_DIR and sets the operator
  // characters used in the queries. May return null; callers assert on it.
  static VektSession* openSession() {
    const std::string pattern = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
    VektSession* s = nullptr;
    gStep = "Vekt_Sessopen";
    EXPECT_EQ(Vekt_Sessopen(200, 850, pattern.c_str(), 0, &s), 0);
    gStep = "Vekt_Setops";
    if (s) {
      EXPECT_EQ(Vekt_Setops(s, "&", "|", "!"), 0);
    }
    return s;
  }

  // The plug-in's road over one saved book; failures name `what`. Without a
  // shared session the road opens and closes its own; with one, the book's
  // lexicon is loaded for fuzzy searches and stays in that session (loading
  // a dictionary per road would swamp the run).
  void road(const std::string& path, const uint32_t* range, const std::string& what,
            VektSession* shared = nullptr) {
    // Only a book that opened with 0 and a non-null pointer is walked and closed. opened_ tells
    // the caller which happened.
    SCOPED_TRACE(what);
    VektSession* s = shared ? shared : openSession();
    ASSERT_NE(s, nullptr);
    VektBook* b = nullptr;
    gStep = "Vekt_Bopen";
    int r = Vekt_Bopen(s, path.c_str(), &b, range);
    opened_ = r == 0;
    EXPECT_TRUE(documented(r)) << "Vekt_Bopen " << r;
    if (r == 0 && b) {
      walkBook(b, shared != nullptr);
      gStep = "Vekt_Close";
      r = Vekt_Close(b);
      EXPECT_TRUE(documented(r)) << "Vekt_Close " << r;
    }
    if (!shared) {
      gStep = "Vekt_Sessclose";
      EXPECT_EQ(Vekt_Sessclose(s), 0);
    }
    gStep = "";
  }

  // Lines are length-prefixed: line[0] is the count, at most 255, and a 0 must follow the last
  // unit. The buffers have 8 spare units.
  void checkLine(const VektWchar* line, const char* step) {
    EXPECT_LE(line[0], 255) << step;
    EXPECT_EQ(line[line[0] + 1], 0) << step;
  }

  void walkBook(VektBook* b, bool lexicon) {
    gStep = "Vekt_Binfo";
    const VektBookInfo* info = Vekt_Binfo(b);
    EXPECT_NE(info, nullptr);
    if (info) {
      for (const char* t : {info->title, info->author, info->version, info->datetime})
        if (t) {
          // Bounds each text the book info points at, so an unterminated field shows up as a
          // failure or a sanitizer report.
          EXPECT_LT(std::strlen(t), 4096u);
        }
    }
    VektWchar value[VEKT_VALUE_UNITS + 8];
    VektWchar line[VEKT_LINE_UNITS + 8];
    int r;
    // Lines of every topic, the header topic included.
    const int topics = 8;
    // Topic numbers start at 0, so the header topic is walked too.
    for (int t = 0; t < topics; ++t) {
      gStep = "Vekt_Loctopic";
      r = Vekt_Loctopic(b, uint16_t(t));
      EXPECT_TRUE(documented(r)) << "Vekt_Loctopic " << t << ": " << r;
      if (r != 0) continue;
      gStep = "Vekt_Getctl";
      for (const char* key : {"SH", "ST", "CTITLE="}) {
        r = Vekt_Getctl(b, nullptr, key, value);
        EXPECT_TRUE(documented(r)) << "Vekt_Getctl " << key << ": " << r;
      }
      gStep = "Vekt_Loctopic";
      // The topic is located again so that the line walk starts right after a locate, whatever the
      // control reads did.
      r = Vekt_Loctopic(b, uint16_t(t));
      EXPECT_TRUE(documented(r)) << r;
      gStep = "Vekt_Getln";
      int lines = 0;
      // The cap of 2000 turns a line walk that never ends into a test failure instead of a hang.
      for (; lines < 2000; ++lines) {
        // Every third topic (t % 3 == 2) is read with option 3; all others with 0.
        r = Vekt_Getln(b, nullptr, line, uint16_t(t % 3 == 2 ? 3 : 0));
        EXPECT_TRUE(documented(r)) << "Vekt_Getln " << r;
        if (r != 0) break;
        checkLine(line, "Vekt_Getln");
      }
      EXPECT_LT(lines, 2000) << "Vekt_Getln does not reach the end of topic " << t;
      gStep = "Vekt_Gettpcid";
      r = Vekt_Gettpcid(b, value);
      EXPECT_TRUE(documented(r)) << "Vekt_Gettpcid " << r;
    }
    // One of these ids is absent from the book, so the lookup of a missing id is exercised too.
    for (const char16_t* id : {u"setup", u"last", u"header", u"nosuch"}) {
      gStep = "Vekt_Settpcid";
      std::vector<VektWchar> wid = wide(id);
      r = Vekt_Settpcid(b, wid.data());
      EXPECT_TRUE(documented(r)) << "Vekt_Settpcid " << r;
    }
    // Searches, with the dictionary folder set as the plug-in sets it, so
    // that fuzzy searches load the book's lexicon.
    if (lexicon) {
      gStep = "Vekt_Setlexpath";
      r = Vekt_Setlexpath(b, TAVIK_PLUGIN_DIR);
      EXPECT_TRUE(documented(r)) << "Vekt_Setlexpath " << r;
      gStep = "Vekt_Lexopen";
      lexicon_ = Vekt_Lexopen(b);
      EXPECT_TRUE(documented(lexicon_)) << "Vekt_Lexopen " << lexicon_;
    }
    static const char16_t* queries[] = {u"fox",
                                        u"quick brown",
                                        u"print*",
                                        u"fox & dog",
                                        u"gamma | zeta",
                                        u"printer ! cable",
                                        u"(beta | fox) & d?g"};
    // Each query runs under every mode and rank pair, 56 searches per road. The second of every
    // three queries is filtered.
    for (uint8_t mode = 1; mode <= 4; ++mode)
      for (uint8_t rank = 0; rank <= 1; ++rank)
        for (size_t i = 0; i < std::size(queries); ++i) search(b, queries[i], mode, rank, i % 3 == 1);
  }

  // filtered: topics 1, 2, 3 and 5 only, at most 10 candidate records a term.
  void search(VektBook* b, const char16_t* q, uint8_t mode, uint8_t rank, bool filtered) {
    std::vector<VektWchar> text = wide(q);
    VektQuery query{};
    query.text = text.data();
    query.mode = mode;
    query.where = 255;
    query.rank = rank;
    query.combine = 1;
    // The filter is one byte holding 8 topic bits, used only for filtered searches.
    static const uint8_t kTopics[1] = {0x74};
    VektTopicFilter filter{uint16_t(filtered ? 8 : 0), filtered ? kTopics : nullptr};
    uint16_t count = 0;
    VektSearch* s = nullptr;
    uint16_t e1 = 0;
    uint32_t e2 = 0;
    gStep = "Vekt_Search";
    int r = Vekt_Search(b, &query, &filter, 10, &count, &s, 0, nullptr, 0, &e1, &e2);
    EXPECT_TRUE(searchResult(r)) << "Vekt_Search " << r;
    // Hits are walked only on 0, but a returned search is always closed, whatever the code.
    if (!s) return;
    if (r == 0) {
      hitSearches_ += count > 0;
      walkHits(b, s, count);
    }
    gStep = "Vekt_Srchclose";
    r = Vekt_Srchclose(b, s);
    EXPECT_EQ(r, 0) << "Vekt_Srchclose";
  }

  void walkHits(VektBook* b, VektSearch* s, uint16_t count) {
    VektWchar line[VEKT_LINE_UNITS + 8];
    VektWchar value[VEKT_VALUE_UNITS + 8];
    uint8_t mask[VEKT_MASK_BYTES + 8];
    int r;
    unsigned topics = 0;
    // Restart is 1 only for the first call. The second argument alternates between 0 and 1 from
    // topic to topic.
    for (uint16_t restart = 1;; restart = 0) {
      gStep = "Vekt_Nxtht";
      r = Vekt_Nxtht(b, s, restart, uint16_t(topics & 1));
      EXPECT_TRUE(documented(r)) << "Vekt_Nxtht " << r;
      if (r != 0) break;
      // Allows count + 2 topics before the walk counts as running away.
      if (++topics > count + 2u) {
        ADD_FAILURE() << "Vekt_Nxtht walks past " << count << " hit topics";
        break;
      }
      gStep = "Vekt_Getctl";
      for (const char* key : {"SH", "ST"}) {
        r = Vekt_Getctl(b, nullptr, key, value);
        EXPECT_TRUE(documented(r)) << "Vekt_Getctl " << key << ": " << r;
      }
      gStep = "Vekt_Gettpcid";
      r = Vekt_Gettpcid(b, value);
      EXPECT_TRUE(documented(r)) << "Vekt_Gettpcid " << r;
      if (r == 0) {
        gStep = "Vekt_Settpcid";
        r = Vekt_Settpcid(b, value);
        EXPECT_TRUE(documented(r)) << "Vekt_Settpcid " << r;
      }
      // Hit lines of this topic, each read and masked.
      unsigned hitLines = 0;
      for (; hitLines < 600; ++hitLines) {
        gStep = "Vekt_Nxthl";
        r = Vekt_Nxthl(b, s, 1);
        EXPECT_TRUE(documented(r)) << "Vekt_Nxthl " << r;
        if (r != 0) break;
        gStep = "Vekt_Getln";
        r = Vekt_Getln(b, s, line, 0);
        EXPECT_TRUE(documented(r)) << "Vekt_Getln " << r;
        if (r != 0) break;
        checkLine(line, "Vekt_Getln after Vekt_Nxthl");
        gStep = "Vekt_Htmsk";
        r = Vekt_Htmsk(b, s, mask, hitLines & 1 ? 2 : 0);
        EXPECT_TRUE(documented(r)) << "Vekt_Htmsk " << r;
        // Whenever the mask call does not fail, the mask's length byte must match the line just
        // read. Only a return of 0 counts as a mask with hits.
        if (r >= 0) {
          EXPECT_EQ(mask[0], line[0]);
        }
        if (r == 0) ++marked_;
      }
      EXPECT_LT(hitLines, 600u) << "Vekt_Nxthl does not leave the topic";
    }
    // Across topics once.
    unsigned steps = 0;
    // After the per-topic walks, one walk with option 0 runs across topics until it ends or
    // reaches the cap.
    for (; steps < 600; ++steps) {
      gStep = "Vekt_Nxthl";
      r = Vekt_Nxthl(b, s, 0);
      EXPECT_TRUE(documented(r)) << "Vekt_Nxthl " << r;
      if (r != 0) break;
      gStep = "Vekt_Getln";
      r = Vekt_Getln(b, s, line, 0);
      EXPECT_TRUE(documented(r)) << "Vekt_Getln " << r;
      if (r != 0) break;
    }
    EXPECT_LT(steps, 600u) << "Vekt_Nxthl does not come to an end";
  }

  std::string dir_;
  // Totals across every road of a test; SoundBooksGoTheRoad resets them per base.
  unsigned hitSearches_ = 0;  // searches with hits
  unsigned marked_ = 0;       // masks with hits
  bool opened_ = false;
  // Stays -1 until a road walks with the lexicon loaded.
  int lexicon_ = -1;  // last Vekt_Lexopen result
};

// The undamaged books go the whole road with results: the damage runs below
// then start from books that work.
TEST_F(DamageTest, SoundBooksGoTheRoad) {
  // One watch covers all the bases and their three roads each.
  HangWatch watch(120);
  for (Base& base : bases()) {
    const std::string path = dir_ + "/sound.bk";
    base.book.save(path);
    hitSearches_ = marked_ = 0;
    // Three roads per base: the saved file, the book embedded in a larger file opened by byte
    // range, and a shared session that loads the lexicon.
    road(path, nullptr, base.name);
    EXPECT_TRUE(opened_) << base.name;
    if (base.postings || base.v3) {
      // Every base has postings or version 3 structures, so each must produce more than 20
      // searches with hits and more than 20 masks with hits.
      EXPECT_GT(hitSearches_, 20u) << base.name;
      EXPECT_GT(marked_, 20u) << base.name;
    }
    testkit::BookRange range = base.book.saveEmbedded(dir_ + "/sound.pdf", 777, 100);
    const uint32_t rr[2] = {range.offset, range.length};
    road(dir_ + "/sound.pdf", rr, std::string(base.name) + " embedded");
    EXPECT_TRUE(opened_) << base.name << " embedded";
    VektSession* shared = openSession();
    ASSERT_NE(shared, nullptr);
    road(path, nullptr, std::string(base.name) + " with its lexicon", shared);
    EXPECT_TRUE(opened_) << base.name << " with its lexicon";
    EXPECT_EQ(lexicon_, 0) << base.name << " loads its lexicon";
    EXPECT_EQ(Vekt_Sessclose(shared), 0);
  }
}

TEST_F(DamageTest, DamagedBooksReturnCodes) {
  const unsigned kSeeds = 1200;  // per base book
  std::vector<Base> all = bases();
  unsigned opens = 0;
  VektSession* shared = openSession();
  ASSERT_NE(shared, nullptr);
  for (size_t k = 0; k < all.size(); ++k) {
    for (unsigned seed = 0; seed < kSeeds; ++seed) {
      // A fresh watch for each seed. gSeed encodes the base (k * 100000) and the seed, so a hang
      // report names both.
      HangWatch watch(60);
      gSeed = int(k * 100000 + seed);
      // Each seed damages its own copy of the base book.
      Book b = all[k].book;
      // Damager seeds differ per base (k * 7919 + seed), so the four bases do not get the same
      // damage sequence.
      Damager d(unsigned(k * 7919 + seed));
      std::string what = std::string(all[k].name) + " seed " + std::to_string(seed) + ":";
      // One damage, or two or three at once for the faults that need a pair.
      const unsigned damages = seed % 3 == 2 ? 2 + d.below(2) : 1;
      for (unsigned i = 0; i < damages; ++i)
        what += " " + d.damage(b, all[k].postings ? &all[k].post : nullptr, &all[k].tables,
                               all[k].v3 ? &*all[k].v3 : nullptr);
      // One seed in four goes through an embedded file. Seeds with seed % 4 == 1 share the session
      // with the loaded lexicon; the rest open their own.
      if (seed % 4 == 3) {
        testkit::BookRange range = b.saveEmbedded(dir_ + "/damaged.pdf", 1000 + seed, seed);
        const uint32_t rr[2] = {range.offset, range.length};
        road(dir_ + "/damaged.pdf", rr, what + " (embedded)");
      } else {
        b.save(dir_ + "/damaged.bk");
        road(dir_ + "/damaged.bk", nullptr, what, seed % 4 == 1 ? shared : nullptr);
      }
      opens += opened_;
      // A fatal failure stops this base's seeds rather than carrying on after a broken step.
      if (HasFatalFailure()) break;
    }
  }
  gStep = "Vekt_Sessclose";
  EXPECT_EQ(Vekt_Sessclose(shared), 0);
  // Most damage leaves a book that opens, so the run reaches the deeper steps.
  std::printf("damaged books: %u opened, %u searches with hits, %u masks with hits\n", opens, hitSearches_,
              marked_);
  // With four bases this asks that more than a quarter of all 4800 roads open their damaged book.
  EXPECT_GT(opens, kSeeds);
}

// ---- library indexes ---------------------------------------------------------------

testkit::BookModel shelfBook(std::u16string_view title, const std::vector<std::u16string>& paragraphs) {
  // Each member book has two topics, "1" and "2"; the second has the same paragraph in every
  // member.
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", title, paragraphs));
  m.topics.push_back(testkit::makeTopic(u"2", u"More", {u"sea and rivers again"}));
  return m;
}

// Breaks a library index one way: bytes, header fields, its directories in
// page 1, the pages it appended (occurrences, key and relation leaves), or
// truncation.
std::string damageIndex(Damager& d, testkit::LibraryIndex& li) {
  auto& v = li.book.bytes;
  const testkit::LibraryLayout& L = li.layout;
  switch (d.below(6)) {
    case 0:
      for (unsigned i = 0, n = 1 + d.below(4); i < n; ++i)
        Damager::set(v, d.below(unsigned(v.size())), uint8_t(d.rng()));
      return "bytes";
    // An even offset below 128 from the start of the image.
    case 1: d.put16(v, d.below(64) * 2); return "header field";
    case 2: {
      const uint16_t places[] = {L.keyDirOffset, L.groupDirOffset, L.relDirOffset};
      const uint16_t at = places[d.below(3)];
      // Uses the directory offsets directly as byte offsets into the image.
      d.put16(v, at + d.below(16) * 2);
      return "directory";
    }
    case 3: {
      std::vector<uint16_t> pages = L.leafPages;
      pages.insert(pages.end(), L.relLeafPages.begin(), L.relLeafPages.end());
      // With no leaf pages of either kind nothing is written, but the label still goes into the
      // trace.
      if (pages.empty()) return "none";
      const uint16_t page = pages[d.below(unsigned(pages.size()))];
      d.put16(v, d.pageAt(li.book, page, uint16_t(d.below(64) * 2)));
      return "leaf page";
    }
    case 4: {
      // Occurrence records lie on the pages before the first leaf page.
      const unsigned first = L.leafPages.empty() ? 2 : L.leafPages.front() - 1u;
      d.run(v, d.pageAt(li.book, uint16_t(first), uint16_t(d.below(4096))), 1 + d.below(16));
      return "occurrences";
    }
    default: v.resize(d.below(unsigned(v.size()))); return "truncated";
  }
}

TEST_F(DamageTest, DamagedLibraryIndexesReturnCodes) {
  const std::vector<testkit::BookModel> members = {
      shelfBook(u"Ships", {u"sailing ships cross the sea and rivers"}),
      shelfBook(u"Lakes", {u"lakes lie still", u"a cold lake"}),
      shelfBook(u"Rivers", {u"rivers reach the sea", u"alpha rivers"})};
  testkit::LibraryOptions o;
  o.relationEntries = 2;
  o.leafEntries = 8;
  o.relations = {{u"sea", u"rivers"}, {u"sea", u"lakes"}, {u"sea", u"ships"}, {u"rivers", u"sea"}};
  // Relation entries and leaf entries are kept small, so relations and keys spread over several
  // pages that damageIndex can reach.
  const testkit::LibraryIndex sound = testkit::writeLibraryIndex(members, o);
  std::vector<std::string> paths;
  for (size_t k = 0; k < members.size(); ++k) {
    Book b = testkit::writeBook(members[k]);
    testkit::addPostings(b);
    paths.push_back(dir_ + "/member" + std::to_string(k) + ".bk");
    b.save(paths.back());
  }
  // Slot 0 of the path table is null. Ids and groups map slot n to n, with members in slots 1 to
  // 3.
  const char* pathTable[4] = {nullptr, paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
  const uint16_t ids[4] = {0, 1, 2, 3}, groups[4] = {0, 1, 2, 3};
  VektSession* s = openSession();
  ASSERT_NE(s, nullptr);
  unsigned opens = 0, found = 0;
  for (unsigned seed = 0; seed < 600; ++seed) {
    HangWatch watch(60);
    gSeed = int(900000 + seed);
    testkit::LibraryIndex li = sound;
    Damager d(seed * 31 + 7);
    std::string what = "library seed " + std::to_string(seed) + ":";
    // Seed 0 leaves the index undamaged. Seeds with seed % 3 == 2 get two damages.
    if (seed > 0)
      for (unsigned i = 0, n = seed % 3 == 2 ? 2 : 1; i < n; ++i) what += " " + damageIndex(d, li);
    SCOPED_TRACE(what);
    const std::string path = dir_ + "/damaged.bki";
    li.book.save(path);

    for (uint8_t option : {uint8_t('N'), uint8_t(1)}) {
      VektBook* b = nullptr;
      gStep = "Vekt_Bkiopen";
      int r = Vekt_Bkiopen(s, path.c_str(), option, &b);
      // Only 0 and 1 are accepted from Vekt_Bkiopen, not other engine codes.
      EXPECT_TRUE(r == 0 || r == 1) << "Vekt_Bkiopen " << r;
      if (r != 0) continue;
      ++opens;
      VektWchar line[VEKT_LINE_UNITS + 8];
      // Topics 0 to 4 are tried, up to 40 lines each. Topics that fail to locate are skipped.
      for (uint16_t t = 0; t < 5; ++t) {
        gStep = "Vekt_Loctopic";
        if (Vekt_Loctopic(b, t) != 0) continue;
        for (unsigned n = 0; n < 40; ++n) {
          gStep = "Vekt_Getln";
          r = Vekt_Getln(b, nullptr, line, 0);
          EXPECT_TRUE(documented(r)) << "Vekt_Getln " << r;
          if (r != 0) break;
        }
      }
      gStep = "Vekt_Close";
      EXPECT_TRUE(documented(Vekt_Close(b)));
    }

    VektLibIndex index{};
    uint16_t cands[4] = {};
    index.path = path.c_str();
    index.consider = 3;
    index.idTable = ids;
    index.candTable = cands;
    index.groupTable = groups;
    index.pathTable = pathTable;
    index.tableSize = 4;
    index.groupSize = 4;
    VektLibBook addendum{0, paths[1].c_str(), 9, nullptr};
    // One addendum book and one index.
    VektLibrary library{1, &addendum, 1, &index};
    for (const char16_t* q : {u"rivers", u"sea & rivers", u"ships, cross", u"riv*", u"sea | lake"}) {
      const auto text = wide(q);
      VektQuery query{};
      query.text = text.data();
      query.mode = 3;
      query.where = 0x0E;
      query.rank = 1;
      query.combine = seed & 1;
      // Every third seed sets the query's library value to 9, the same value the addendum book
      // carries.
      query.library = uint8_t(seed % 3 == 0 ? 9 : 0);
      uint16_t count = 0, out[8] = {}, x = 0;
      uint32_t y = 0;
      gStep = "Vekt_Libsearch";
      const int r = Vekt_Libsearch(s, &query, &library, &count, out, 8, &x, &y);
      EXPECT_TRUE(documented(r)) << "Vekt_Libsearch " << r;
      // The count can never exceed the 8 slots given for out.
      EXPECT_LE(count, 8);
      // After each search the index's status is either 0 or an engine code.
      EXPECT_TRUE(index.status == 0 || engineCode(index.status)) << index.status;
      found += count > 0;
    }
    const auto typo = wide(u"rivrs");
    VektWchar words[64];
    uint16_t count = 0;
    gStep = "Vekt_Libsplaid";
    // The spelling aid gets a misspelled word and a 64-unit buffer for its suggestions.
    const int r = Vekt_Libsplaid(s, typo.data(), 0, &library, &count, words, 64, nullptr);
    EXPECT_TRUE(documented(r)) << "Vekt_Libsplaid " << r;
    if (HasFatalFailure()) break;
  }
  gStep = "Vekt_Sessclose";
  EXPECT_EQ(Vekt_Sessclose(s), 0);
  std::printf("damaged library indexes: %u opens, %u searches with books\n", opens, found);
  // Each of the 600 seeds tries two opens and five searches. More than 300 opens and more than 300
  // searches with books are required.
  EXPECT_GT(opens, 300u);
  EXPECT_GT(found, 300u);
}

}  // namespace
