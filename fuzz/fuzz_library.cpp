// A library index file: opened as a book of its own and taken along the
// book road, then searched as a library (its member books ranked from the
// index, or opened and searched when the query needs it) with addendum
// books, and asked for spelling aid. The member and addendum books are sound
// books written once per process; the index is the input.
//
// Input: two option bytes, then the index image.
//   byte 0  bit 0: code page 932 session (else 850)
//           bit 1: also opened as a book of its own and taken along the road
//           bits 2-3: the candidate option (0, 9, 0, 1)
//           bit 4: the member books are at hand (else no path is known)
//           bit 5: a selection of books 1 and 3 (else all)
//           bit 6: addendum books (a sound one, a version 3 one, a missing one)
//           bit 7: spelling aid over the index
//   byte 1  selects the queries and their settings
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "book_mutator.h"
#include "book_postings.h"
#include "book_road.h"
#include "book_v3.h"
#include "fuzz_support.h"
#include "seed_books.h"
#include "vekt.h"

namespace {

constexpr std::size_t kOptionBytes = 2;
constexpr std::uint16_t kGuard = 0xA5A5;

std::vector<VektWchar> wide(const char16_t* s) {
  std::vector<VektWchar> v;
  for (; *s; ++s) v.push_back(*s);
  v.push_back(0);
  return v;
}

// The shelf's books on disk: members 1 and 2 version 1.2 books with
// postings, member 3 a version 3 book; addenda a version 1.2 book, a
// version 3 book and a path where no file is.
struct Shelf {
  std::vector<std::unique_ptr<fuzz::ScratchFile>> files;
  const char* members[4] = {};
  const char* addenda[3] = {};
  std::string missing;

  const char* save(testkit::Book& b, const std::string& name) {
    files.push_back(std::make_unique<fuzz::ScratchFile>(name));
    b.save(files.back()->path());
    return files.back()->path().c_str();
  }

  Shelf() {
    const std::vector<testkit::BookModel> models = fuzz::libraryMembers();
    for (std::size_t d = 0; d < models.size(); ++d) {
      testkit::Book b;
      if (d < 2) {
        b = testkit::writeBook(models[d]);
        testkit::addPostings(b);
      } else {
        testkit::BookOptions o;
        o.version = testkit::BookVersion::v1_3;
        b = testkit::writeBook(models[d], o);
        testkit::addOccurrences(b);
      }
      members[d + 1] = save(b, "member" + std::to_string(d + 1) + ".bk");
    }
    std::vector<fuzz::SeedBook> books = fuzz::seedBooks();
    for (fuzz::SeedBook& b : books) {
      if (b.name == "v12") addenda[0] = save(b.book, "addendum-v12.bk");
      if (b.name == "v13") addenda[1] = save(b.book, "addendum-v13.bk");
    }
    if (!addenda[0] || !addenda[1]) fuzz::fault("the addendum seed books are missing");
    missing = files.back()->path() + ".missing";
    addenda[2] = missing.c_str();
  }
};

fuzz::ScratchFile& indexFile() {
  static fuzz::ScratchFile file("index.bki");
  return file;
}

const char16_t* const kQueries[] = {u"rivers",           u"sea & rivers", u"ships, cross",  u"riv*",
                                    u"sea | lake",       u"sea ! lakes",  u"cold lake",     u"s?a",
                                    u"rivers, sea lake", u"alpha",        u"more & !ships", u"zebra"};
const std::uint8_t kWhere[] = {0x0E, 0x08, 0x04, 255};
const std::uint8_t kCandidate[] = {0, 9, 0, 1};

void ownBook(VektSession* session, std::uint8_t selector) {
  VektBook* book = nullptr;
  int r = Vekt_Bkiopen(session, indexFile().path().c_str(), 'N', &book);
  if (r != 0 && r != 1) fuzz::fault("Vekt_Bkiopen returned %d", r);
  if (r != 0) {
    if (book) fuzz::fault("Vekt_Bkiopen failed but handed out a book");
    return;
  }
  VektWchar date[18 + 8];
  std::fill(std::begin(date), std::end(date), VektWchar(kGuard));
  fuzz::expectDocumented(Vekt_BKIDate(book, date), "Vekt_BKIDate");
  for (std::size_t i = 18; i < std::size(date); ++i)
    if (date[i] != kGuard) fuzz::fault("Vekt_BKIDate writes past 18 units");
  fuzz::Road road{book, selector, false};
  fuzz::walkBook(road);
  fuzz::expectDocumented(Vekt_Close(book), "Vekt_Close");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Shelf shelf;
  fuzz::Options opt{data, size};
  const std::uint8_t flags = opt.byte();
  const std::uint8_t selector = opt.byte();
  indexFile().write(opt.data, opt.size);

  VektSession* session = fuzz::openSession(flags & 1 ? 932 : 850);
  if (flags & 2) ownBook(session, selector);

  static const char* const kNoPaths[4] = {};
  const std::uint16_t ids[4] = {0, 101, 102, 103}, groups[4] = {0, 1, 2, 3};
  const std::uint8_t selection = 0x50;  // books 1 and 3
  VektLibIndex index{};
  index.path = indexFile().path().c_str();
  index.selection = flags & 0x20 ? &selection : nullptr;
  index.idTable = ids;
  index.groupTable = groups;
  index.pathTable = flags & 0x10 ? shelf.members : kNoPaths;
  index.tableSize = 4;
  index.groupSize = 4;
  VektLibBook addenda[3];
  for (int i = 0; i < 3; ++i)
    addenda[i] = {0, shelf.addenda[i], std::uint16_t(201 + i), i < 2 ? &addenda[i + 1] : nullptr};
  VektLibrary library{std::uint16_t(flags & 0x40 ? 3 : 0), flags & 0x40 ? addenda : nullptr, 1, &index};

  // Two queries a run; the selector spreads them over texts and settings.
  unsigned pick = selector * 2654435761u;
  for (int i = 0; i < 2; ++i, pick = pick * 1103515245u + 12345u) {
    std::vector<VektWchar> text = wide(kQueries[(pick >> 8) % std::size(kQueries)]);
    VektQuery query{};
    query.text = text.data();
    query.mode = std::uint8_t(1 + (pick >> 16) % 5);
    query.where = kWhere[(pick >> 20) & 3];
    query.rank = (pick >> 22) & 1;
    query.combine = (pick >> 23) & 1;
    query.library = kCandidate[(flags >> 2) & 3];
    index.consider = std::uint16_t(1 + (pick >> 24) % 3);
    std::uint16_t cands[4 + 4];
    std::fill(std::begin(cands), std::end(cands), kGuard);
    index.candTable = cands;
    index.status = 0;
    std::uint16_t count = 0, bookIds[6 + 4], out3 = 7;
    std::uint32_t out4 = 7;
    std::fill(std::begin(bookIds), std::end(bookIds), kGuard);
    const std::uint16_t idCap = std::uint16_t(2 + (pick >> 26) % 5);
    const int r = Vekt_Libsearch(session, &query, &library, &count, bookIds, idCap, &out3, &out4);
    fuzz::expectDocumented(r, "Vekt_Libsearch");
    if (r == 0 && count > idCap)
      fuzz::fault("Vekt_Libsearch: %u books for %u places", unsigned(count), unsigned(idCap));
    for (std::size_t k = idCap; k < std::size(bookIds); ++k)
      if (bookIds[k] != kGuard) fuzz::fault("Vekt_Libsearch writes past %u book ids", unsigned(idCap));
    for (std::size_t k = index.consider + 1u; k < std::size(cands); ++k)
      if (cands[k] != kGuard)
        fuzz::fault("Vekt_Libsearch writes past %u candidates", unsigned(index.consider) + 1);
    if (!fuzz::documented(index.status)) fuzz::fault("index status %u", unsigned(index.status));
    for (const VektLibBook& a : addenda)
      if (!fuzz::documented(a.status)) fuzz::fault("addendum status %u", unsigned(a.status));
  }

  if (flags & 0x80) {
    const std::vector<VektWchar> typo = wide(selector & 1 ? u"rivrs lake" : u"se");
    VektWchar words[64 + 8];
    std::fill(std::begin(words), std::end(words), VektWchar(kGuard));
    std::uint8_t mark[256 + 8];  // 1 + the text's length bytes
    std::memset(mark, 0xA5, sizeof mark);
    std::uint16_t count = 0;
    const int r =
        Vekt_Libsplaid(session, typo.data(), std::int16_t(selector % 4), &library, &count, words, 64, mark);
    fuzz::expectDocumented(r, "Vekt_Libsplaid");
    for (std::size_t k = 64; k < std::size(words); ++k)
      if (words[k] != kGuard) fuzz::fault("Vekt_Libsplaid writes past its 64 units");
    for (std::size_t k = typo.size(); k < sizeof mark; ++k)
      if (mark[k] != 0xA5)
        fuzz::fault("Vekt_Libsplaid marks past the text's %zu characters", typo.size() - 1);
  }
  if (Vekt_Sessclose(session) != 0) fuzz::fault("Vekt_Sessclose failed");
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  return fuzz::mutateOptionsAndBook(data, size, maxSize, seed, kOptionBytes);
}
