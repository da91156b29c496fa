// A character-table file: opened by a session of its code page, then every
// conversion, case and type entry point over fixed texts and over text taken
// from the input.
//
// Input: one option byte (the session's code page: 850, 932, 939 or 437),
// then the table file's bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vekt.h"

namespace {

const int kCodePages[] = {850, 932, 939, 437};

// Results of the character entry points: a character (0..0xFFFF) or a code
// with either sign.
void expectCharacter(int r, const char* entry) {
  if (r >= 0 && r <= 0xFFFF) return;
  fuzz::expectDocumented(r, entry);
}

template <class T, std::size_t N>
void expectGuard(const T (&buffer)[N], std::size_t used, const char* entry) {
  for (std::size_t i = used; i < N; ++i)
    if (buffer[i] != T(0xA5)) fuzz::fault("%s writes past its %zu units", entry, used);
}

void convert(VektSession* s, const std::string& bytes) {
  static VektWchar wideOut[VEKT_WIDE_UNITS + 8];
  static char narrowOut[VEKT_CASE_BYTES + 8];
  std::fill(std::begin(wideOut), std::end(wideOut), VektWchar(0xA5));
  fuzz::expectDocumented(Vekt_Xincpy(s, wideOut, bytes.c_str()), "Vekt_Xincpy");
  expectGuard(wideOut, VEKT_WIDE_UNITS, "Vekt_Xincpy");

  std::fill(std::begin(narrowOut), std::end(narrowOut), char(0xA5));
  fuzz::expectDocumented(Vekt_Xoutcpy(s, narrowOut, wideOut), "Vekt_Xoutcpy");
  expectGuard(narrowOut, VEKT_XOUT_BYTES, "Vekt_Xoutcpy");

  for (auto* caseFn : {&Vekt_Tolower, &Vekt_Toupper}) {
    std::fill(std::begin(narrowOut), std::end(narrowOut), char(0xA5));
    fuzz::expectDocumented(caseFn(s, narrowOut, bytes.c_str()), "Vekt_Tolower/Vekt_Toupper");
    expectGuard(narrowOut, VEKT_CASE_BYTES, "Vekt_Tolower/Vekt_Toupper");
  }

  static VektWchar narrowed[2 * VEKT_WIDE_UNITS + 8];
  std::fill(std::begin(narrowed), std::end(narrowed), VektWchar(0xA5));
  std::size_t n = 0;
  while (n < VEKT_WIDE_UNITS && wideOut[n]) ++n;
  fuzz::expectDocumented(Vekt_Uninarrow(s, narrowed, wideOut), "Vekt_Uninarrow");
  expectGuard(narrowed, 2 * n + 1, "Vekt_Uninarrow");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFolder folder("tables");
  fuzz::Options opt{data, size};
  const int codePage = kCodePages[opt.byte() & 3];
  const std::string name = folder.path() + "/oxaw" + std::to_string(codePage) + ".tab";
  fuzz::ScratchFile::writeAt(name, opt.data, opt.size);

  VektSession* s = nullptr;
  const std::string pattern = folder.path() + "/oxaw*.tab";
  int r = Vekt_Sessopen(50, codePage, pattern.c_str(), 0, &s);
  fuzz::expectDocumented(r, "Vekt_Sessopen");
  if (r != 0) {
    if (s) fuzz::expectDocumented(Vekt_Sessclose(s), "Vekt_Sessclose");
    return 0;
  }
  // Fixed texts: ASCII, Latin-1 bytes, lead bytes with and without trail
  // bytes, SO/SI runs; then text from the table's own bytes.
  static const char* const kTexts[] = {"Hello World 123",
                                       "\x80\x81\xE9\xFF",
                                       "\x82\xA0\x83\x40\x81",
                                       "\x0E\x44\x5A\x45\x41\x0F\xC1\x0E\x44",
                                       "\x0E",
                                       ""};
  for (const char* t : kTexts) convert(s, t);
  std::string own(reinterpret_cast<const char*>(opt.data), std::min<std::size_t>(opt.size, 300));
  own.erase(std::remove(own.begin(), own.end(), '\0'), own.end());
  convert(s, own);
  for (unsigned c : {0u, 0x41u, 0xE9u, 0xFFu, 0x100u, 0x3000u, 0x82A0u, 0xFF9Eu, 0xFFFFu,
                     opt.size ? unsigned(opt.data[0]) << 8 | opt.data[opt.size - 1] : 7u}) {
    const std::uint16_t w = std::uint16_t(c);
    fuzz::expectDocumented(Vekt_Unitype(s, w) < 0 ? Vekt_Unitype(s, w) : 0, "Vekt_Unitype");
    expectCharacter(Vekt_Uniupper(s, w), "Vekt_Uniupper");
    expectCharacter(Vekt_Unilower(s, w), "Vekt_Unilower");
    expectCharacter(Vekt_Xinchar(s, w), "Vekt_Xinchar");
    expectCharacter(Vekt_Xoutchar(s, w), "Vekt_Xoutchar");
  }
  fuzz::expectDocumented(Vekt_Setops(s,
                                     "\x82\xA0"
                                     "and",
                                     "\xE9t", "no"),
                         "Vekt_Setops");
  if (Vekt_Sessclose(s) != 0) fuzz::fault("Vekt_Sessclose after a table session failed");
  return 0;
}
