// A whole book file along the plug-in's road: opened as a file of its own or
// as a byte range inside a larger file, in a code page 850 or 932 session,
// then every step of kBookRoad (book_road.h).
//
// Input: two option bytes, then the book image.
//   byte 0  bit 0: code page 932 session (else 850)
//           bit 1: opened as a byte range inside a larger file
//           bit 2: a session kept across runs that loads the book's lexicon
//           bits 3-7: where the range starts (in steps of 509 bytes)
//   byte 1  selects the road's searches and settings
#include <cstdint>
#include <cstring>
#include <vector>

#include "book_mutator.h"
#include "book_road.h"
#include "fuzz_support.h"
#include "vekt.h"

namespace {

constexpr std::size_t kOptionBytes = 2;

// How a book reaches the engine.
struct Opener {
  const char* name;
  int (*open)(VektSession*, const std::uint8_t*, std::size_t, unsigned, VektBook**);
};

fuzz::ScratchFile& scratch() {
  static fuzz::ScratchFile file("book.bk");
  return file;
}

int openFile(VektSession* s, const std::uint8_t* image, std::size_t size, unsigned, VektBook** out) {
  scratch().write(image, size);
  return Vekt_Bopen(s, scratch().path().c_str(), out, nullptr);
}

int openRange(VektSession* s, const std::uint8_t* image, std::size_t size, unsigned where, VektBook** out) {
  // The book between filler, as an index stream lies inside a PDF.
  const std::size_t before = 509 * std::size_t(where) + 3;
  std::vector<std::uint8_t> file(before + size + 300, 0x5A);
  if (size) std::memcpy(file.data() + before, image, size);
  scratch().write(file.data(), file.size());
  const std::uint32_t range[2] = {std::uint32_t(before), std::uint32_t(size)};
  return Vekt_Bopen(s, scratch().path().c_str(), out, range);
}

const Opener kOpeners[] = {{"book file", openFile}, {"byte range", openRange}};
const int kCodePages[] = {850, 932};

// Sessions kept across runs (a dictionary loads once), closed at exit.
struct SharedSessions {
  VektSession* s[2] = {};
  ~SharedSessions() {
    for (VektSession* x : s)
      if (x) Vekt_Sessclose(x);
  }
};

VektSession* sharedSession(int codePage) {
  static SharedSessions shared;
  VektSession*& s = shared.s[codePage == 932];
  if (!s) s = fuzz::openSession(codePage);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Options opt{data, size};
  const std::uint8_t flags = opt.byte();
  const std::uint8_t selector = opt.byte();
  const int codePage = kCodePages[flags & 1];
  const Opener& opener = kOpeners[(flags >> 1) & 1];
  const bool lexicon = flags & 4;

  VektSession* session = lexicon ? sharedSession(codePage) : fuzz::openSession(codePage);
  VektBook* book = nullptr;
  int r = opener.open(session, opt.data, opt.size, flags >> 3, &book);
  fuzz::expectDocumented(r, "Vekt_Bopen");
  if (r == 0) {
    if (!book) fuzz::fault("Vekt_Bopen (%s) succeeded without a book", opener.name);
    fuzz::Road road{book, selector, lexicon};
    fuzz::walkBook(road);
    fuzz::expectDocumented(Vekt_Close(book), "Vekt_Close");
  } else if (book) {
    fuzz::fault("Vekt_Bopen (%s) failed with %d but handed out a book", opener.name, r);
  }
  if (!lexicon && Vekt_Sessclose(session) != 0) fuzz::fault("Vekt_Sessclose failed");
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  return fuzz::mutateOptionsAndBook(data, size, maxSize, seed, kOptionBytes);
}
