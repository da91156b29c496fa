// Query text against fixed books (versions 1.2, 1.1 and two version 3 books,
// each in a code page 850 and a code page 932 session): lexer, grammar, the
// double-byte rewrite, history references and evaluation, then the hits are
// walked; and the history expansion on its own (Vekt_ExpndStr).
//
// Input: three option bytes, then the query as UTF-16LE units.
//   byte 0  bits 0-2: mode (1 to 5); bit 3: ranked; bit 4: combine by set
//           rules; bits 5-6: where hits count; bit 7: a topic filter
//   byte 1  bit 0: code page 932 session; bit 1: the second book of a pair;
//           bits 2-3: history entries (0 to 3); bits 4-5: the history
//           marker; bit 6: keep common words; bit 7: also Vekt_ExpndStr
//   byte 2  bit 0: the version 3 pair (chained structures, 3-byte ids)
//           instead of versions 1.2 and 1.1
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "book_road.h"
#include "fuzz_support.h"
#include "seed_books.h"
#include "vekt.h"

namespace {

std::vector<VektWchar> wide(const char16_t* s) {
  std::vector<VektWchar> v;
  for (; *s; ++s) v.push_back(*s);
  v.push_back(0);
  return v;
}

// Earlier queries: two with their searches kept, one with text only (it is
// parsed again when referred to).
const char16_t* const kHistory[] = {u"fox", u"printer | cable", u"quick brown & !dog"};

struct Fixture {
  VektSession* session = nullptr;
  VektBook* book = nullptr;
  std::vector<std::vector<VektWchar>> texts;
  std::vector<VektHistEntry> history;
};

struct Fixtures {
  std::vector<std::unique_ptr<fuzz::ScratchFile>> files;
  Fixture f[2][4];  // [code page 932][book, as kQueryBooks]

  Fixtures() {
    const std::vector<fuzz::SeedBook> books = fuzz::seedBooks();
    for (const char* name : fuzz::kQueryBooks) {
      auto b =
          std::find_if(books.begin(), books.end(), [&](const fuzz::SeedBook& s) { return s.name == name; });
      if (b == books.end()) fuzz::fault("no seed book %s", name);
      files.push_back(std::make_unique<fuzz::ScratchFile>("query-" + b->name + ".bk"));
      b->book.save(files.back()->path());
    }
    for (int cp = 0; cp < 2; ++cp)
      for (int v = 0; v < 4; ++v) {
        Fixture& x = f[cp][v];
        x.session = fuzz::openSession(cp ? 932 : 850);
        if (Vekt_Bopen(x.session, files[v]->path().c_str(), &x.book, nullptr) != 0)
          fuzz::fault("the query target's book %d does not open", v);
        for (const char16_t* q : kHistory) x.texts.push_back(wide(q));
        for (std::size_t i = 0; i < std::size(kHistory); ++i) {
          VektQuery query{};
          query.text = x.texts[i].data();
          query.mode = 3;
          query.where = 255;
          query.rank = 1;
          query.combine = 1;
          VektTopicFilter none{0, nullptr};
          VektSearch* kept = nullptr;
          fuzz::searchAndWalk(x.book, query, none, 0, 0, nullptr, 0, i < 2 ? &kept : nullptr);
          x.history.push_back({x.texts[i].data(), kept});
        }
      }
  }
  ~Fixtures() {
    for (auto& byCodePage : f)
      for (Fixture& x : byCodePage) {
        for (VektHistEntry& h : x.history)
          if (h.search) Vekt_Srchclose(x.book, h.search);
        Vekt_Close(x.book);
        Vekt_Sessclose(x.session);
      }
  }
};

const std::uint8_t kWhere[] = {255, 0x08, 0x04, 0x02 | 0x04};
// '#', a character outside ASCII, an upper-case letter (compared in lower
// case) and a marker no query word uses.
const std::uint16_t kMarkers[] = {u'#', 0x00A7, u'H', 0x0001};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixtures fixtures;
  fuzz::Options opt{data, size};
  const std::uint8_t a = opt.byte(), b = opt.byte(), c = opt.byte();
  Fixture& x = fixtures.f[b & 1][((b >> 1) & 1) | (c & 1) << 1];

  // The query, cut at 300 units so that the over-long ones are tried too.
  std::vector<VektWchar> text;
  for (std::size_t i = 0; i + 1 < opt.size && text.size() < 300; i += 2)
    text.push_back(VektWchar(opt.data[i] | opt.data[i + 1] << 8));
  text.push_back(0);

  VektQuery query{};
  query.text = text.data();
  query.mode = std::uint8_t(1 + (a & 7) % 5);
  query.rank = (a >> 3) & 1;
  query.combine = (a >> 4) & 1;
  query.where = kWhere[(a >> 5) & 3];
  query.keepCommon = (b >> 6) & 1;
  static const std::uint8_t kTopics[1] = {0x6C};
  const bool filtered = a & 0x80;
  VektTopicFilter filter{std::uint16_t(filtered ? 8 : 0), filtered ? kTopics : nullptr};
  const std::uint16_t historyCount = (b >> 2) & 3;
  const std::uint16_t marker = kMarkers[(b >> 4) & 3];

  fuzz::searchAndWalk(x.book, query, filter, filtered ? 12 : 0, historyCount, x.history.data(), marker);

  if (b & 0x80) {
    VektWchar out[256 + 16];
    std::fill(std::begin(out), std::end(out), VektWchar(0xA5A5));
    int r = Vekt_ExpndStr(x.session, text.data(), out, historyCount, x.history.data(), marker);
    if (!fuzz::searchResult(r) || r == 12215 || r == 12216 || r == 12218 || r == 12219 || r == 12222)
      fuzz::fault("Vekt_ExpndStr returned %d", r);
    for (std::size_t i = 256; i < std::size(out); ++i)
      if (out[i] != 0xA5A5) fuzz::fault("Vekt_ExpndStr writes past 256 units");
    if (r == 0) {
      std::size_t n = 0;
      while (n < 256 && out[n]) ++n;
      if (n == 256) fuzz::fault("Vekt_ExpndStr leaves its output unterminated");
    }
  }
  return 0;
}
