// lexicon.cpp - lexicon names and languages, dictionary files, and the
// session's control blocks for the linguistic library.
#include "text/lexicon.h"

#include <morvane.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "storage/chartab.h"
#include "storage/wordlist.h"

namespace {

// Row = language number: the language word of lexicon names and the
// language's abbreviation (the lookups use the first column only).
constexpr const char* kLanguages[kVektLanguages][2] = {
    {"ENGL", "ENU"}, {"BPOR", "PTB"}, {"CFRE", "FRC"}, {"DANI", "DAN"}, {"DUTC", "NLD"}, {"FREN", "FRA"},
    {"GERM", "DEU"}, {"ITAL", "ITA"}, {"NORW", "NOR"}, {"PORT", "PTG"}, {"SPAN", "ESP"}, {"SWED", "SVE"},
    {"UKEN", "ENG"}, {"FINN", "FIN"}, {"CHIN", "CHT"}, {"JPN", "JPN"},  {"KORE", "KOR"}, {"BDUT", "NLD"},
    {"BFRE", "FRA"}, {"CENG", "ENU"}, {"SGER", "DEU"}, {"SFRE", "FRA"}, {"SITA", "ITA"},
};

// Names that stand for a language without its language word.
struct NameGroup {
  // Slots past a group's last name stay null, and Vekt_langclass skips null slots.
  const char* names[6];
  // Row number in kLanguages.
  uint8_t language;
};
// These are checked before any prefix is stripped, so names whose remainder is no language word
// still classify. For example, "QATUS" gives 0 here, while stripping would leave "US", which
// matches no kLanguages entry.
constexpr NameGroup kNameGroups[] = {
    {{"QATUS", "QELUS", "QIMUS", "US", "QELENGLISH", "ENGLISH"}, 0},
    {{"QATBPORT", "QELBPORT", "QIMBPORT", "BPORT"}, 1},
    {{"QATCHT", "QELCHT", "QIMCHT", "CHT"}, 14},
    {{"QATJAPA", "QELJAPA", "QIMJAPA", "JAPA"}, 15},
    {{"QATKOR", "QELKOR", "QIMKOR", "KOR"}, 16},
};

// Whole-name replacements of dictionary names, applied in this order.
constexpr const char* kDicRenames[][2] = {
    {"qimus", "qimengl"},   {"qimenglish", "qimengl"}, {"qimbport", "qimbpor"}, {"qimcht", "qimchin"},
    {"qimjapa", "qimjpn"},  {"qimkor", "qimkore"},     {"qimnorb", "qimnorw"},  {"qimbdut", "qimdutc"},
    {"qimbfre", "qimfren"}, {"qimceng", "qimengl"},    {"qimsfre", "qimfren"},  {"qimsita", "qimital"},
    {"qimsger", "qimgerm"},
};

// Every walk of a library answer is bounded by this size. It is also the length given to the
// library for the output area.
constexpr uint16_t kNlpBufSize = kNlpOutputSize;

// Compares only the prefix's length, so an empty prefix always matches.
bool startsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Upper- or lower-cases code-page text in the session code page. False when
// the text does not convert (too long, or a table page fails).
bool changeCase(VektSession* s, const char* in, bool upper, std::string& out) {
  // One extra unit holds the terminator. Input longer than VEKT_CASE_CHARS makes the conversion
  // fail, and the function returns false.
  VektWchar wide[VEKT_CASE_CHARS + 1];
  if (Vekt_cp2uni(s, wide, VEKT_CASE_CHARS + 1, in) != 0) return false;
  if (upper)
    Vekt_upperz(s, wide);
  else
    Vekt_lowerz(s, wide);
  // The buffer is sized by Vekt_cpbytes for the code page. Assigning from c_str keeps only the
  // text up to its terminator, dropping the zero padding.
  std::string bytes(Vekt_cpbytes(s->codePage, VEKT_CASE_CHARS), '\0');
  if (Vekt_uni2cp(s, bytes.data(), bytes.size(), wide) != 0) return false;
  out.assign(bytes.c_str());
  return true;
}

// Allocation failure throws bad_alloc instead of returning null. Vekt_lexload catches it, frees
// both blocks and raises VEKT_E_NOMEM.
void* zeroed(size_t size) {
  void* p = std::calloc(1, size);
  if (!p) throw std::bad_alloc();
  return p;
}

// The library's code page for the session: the double-byte ones it knows, else 500.
uint16_t nlpCodePage(int sessionCodePage) {
  // For example, 939 is passed through unchanged, while 437 becomes 500.
  switch (sessionCodePage) {
    case 932:
    case 942:
    case 939: return static_cast<uint16_t>(sessionCodePage);
    default: return 500;
  }
}

// With clearWord, kNlpCleared is zeroed before the function word is set. The result is the status
// word the library leaves in the block. Vekt_nlpcall passes false, so its preset options survive.
uint16_t call(NlpBlock* block, uint16_t function, bool clearWord) {
  if (clearWord) nlpSetU16(*block, kNlpCleared, 0);
  nlpSetU16(*block, kNlpFunction, function);
  NlpEntry(block);
  return nlpU16(*block, kNlpStatus);
}

// Only 932 and 942 take the double-byte path in Vekt_synonyms. nlpCodePage also passes 939 to the
// library, but words for that code page are still sent one host byte per character.
bool isDbcsNlp(int codePage) { return codePage == 932 || codePage == 942; }

// Host code page of a book's words, as Vekt_unihostchr takes it.
int hostCodePage(const VektBook* b) { return b->encoding == 351 ? 351 : 500; }

}  // namespace

// A row beyond the table gives an empty string, not null.
const char* Vekt_langword(uint8_t row) { return row < kVektLanguages ? kLanguages[row][0] : ""; }

// out is emptied first, so a miss leaves it empty. The match is exact and case-sensitive against
// the first column, and out must hold a four-letter word and its terminator.
uint8_t Vekt_langlookup(VektSession*, const char* word, char* out) {
  out[0] = '\0';
  if (!word) return kVektNoLanguage;
  for (unsigned row = 0; row < kVektLanguages; ++row)
    if (std::strcmp(kLanguages[row][0], word) == 0) {
      std::strcpy(out, kLanguages[row][0]);
      return static_cast<uint8_t>(row);
    }
  return kVektNoLanguage;
}

// Order: whole-name groups, then one QAT, QEL or QIM prefix stripped, then the rest upper-cased
// and looked up. Example: "QATFREN" matches no group, "FREN" stays "FREN" and gives row 5. The
// prefix test is case-sensitive, so a lower-case prefix is not stripped.
uint8_t Vekt_langclass(VektSession* s, const char* name) {
  if (!name) return kVektNoLanguage;
  for (const NameGroup& g : kNameGroups)
    for (const char* n : g.names)
      if (n && std::strcmp(n, name) == 0) return g.language;
  const char* rest = name;
  if (startsWith(name, "QAT") || startsWith(name, "QEL") || startsWith(name, "QIM")) rest = name + 3;
  std::string upper;
  // A name that does not convert to the session code page counts as no language.
  if (!changeCase(s, rest, true, upper)) return kVektNoLanguage;
  char word[kVektLangWordBytes];
  return Vekt_langlookup(s, upper.c_str(), word);
}

// Only ASCII letters and digits pass, and an empty name is rejected, so the result can be joined
// into a file path.
bool Vekt_dicname(const char* lowerName, char* out, size_t outBytes) {
  if (!lowerName || !*lowerName) return false;
  for (const char* p = lowerName; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  std::string name = lowerName;
  // Example: "qatus" becomes "qimus", which is renamed "qimengl" below. "us" gets the prefix
  // prepended, becomes "qimus", and also ends as "qimengl".
  if (startsWith(lowerName, "qat") || startsWith(lowerName, "qel"))
    name.replace(0, 3, "qim");
  else if (!startsWith(lowerName, "qim"))
    name.insert(0, "qim");
  // No rename target also appears as a source, so at most one replacement changes the name.
  for (const auto& r : kDicRenames)
    if (name == r[0]) name = r[1];
  // out must hold the name and its terminator. Otherwise nothing is written and false is returned.
  if (name.size() + 1 > outBytes) return false;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

// A non-empty folder is used if within kVektDicFolderMax, else the current directory. A slash is
// added when missing, then the name and ".dic". The file's existence is proven by opening it for
// reading, and out is written only on success.
int Vekt_dicpath(const char* dicName, const char* folder, char* out) {
  std::string path;
  if (folder && *folder) {
    if (std::strlen(folder) > kVektDicFolderMax) return VEKT_LEX_FAILED;
    path = folder;
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return VEKT_LEX_FAILED;
    path = cwd;
  }
  if (path.back() != '/') path += '/';
  path += dicName;
  path += ".dic";
  if (path.size() + 1 > kVektDicPathBytes) return VEKT_LEX_FAILED;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return VEKT_LEX_FAILED;
  std::fclose(f);
  std::memcpy(out, path.c_str(), path.size() + 1);
  return VEKT_LEX_OK;
}

int Vekt_dicopen(const char* lowerName, const char* folder, int flag, NlpBlock* block, NlpInput** input,
                 int sessionCodePage) {
  // Flag 0 asks for no dictionary: nothing is touched.
  if (flag == 0) return VEKT_LEX_NOTHING;
  char dicName[kVektDicPathBytes];
  char path[kVektDicPathBytes];
  if (!Vekt_dicname(lowerName, dicName, sizeof dicName)) return VEKT_LEX_FAILED;
  if (Vekt_dicpath(dicName, folder, path) != VEKT_LEX_OK) return VEKT_LEX_FAILED;

  // Start.
  std::memset(block->bytes, 0, sizeof block->bytes);
  // The code page must be set after the block is zeroed and before the start call reads it.
  nlpSetU16(*block, kNlpCodePage, nlpCodePage(sessionCodePage));
  if (call(block, kNlpStart, true) != kNlpOk) return VEKT_LEX_FAILED;

  // Open: the path and a cleared output area; the block owns both from here.
  auto* pathBuf = static_cast<char*>(zeroed(kVektDicPathBytes));
  // These buffers stay attached even if the open call fails. Vekt_lexload then calls Vekt_lexfree,
  // whose Vekt_dicclose frees them through the block's pointers.
  std::memcpy(pathBuf, path, std::strlen(path) + 1);
  nlpSetPtr(*block, kNlpPathPtr, pathBuf);
  auto* output = static_cast<unsigned char*>(zeroed(kNlpBufSize));
  nlpSetPtr(*block, kNlpOutputPtr, output);
  nlpSetU32(*block, kNlpOutputLen, kNlpBufSize);
  if (call(block, kNlpOpen, true) != kNlpOk) return VEKT_LEX_FAILED;

  nlpSetU16(*block, kNlpOption74, 1);
  // Two values from the open's answer (byte 0 and the 16-bit value at offset 4) are copied back
  // into the block for later calls.
  nlpSetByte(*block, kNlpDictByte, output[0]);
  nlpSetU16(*block, kNlpDictValue, nlpU16(output + 4));
  nlpSetByte(*block, kNlpOptionCE, 0);
  nlpSetByte(*block, kNlpOption130, 0);
  // The block owns the input descriptor. The session's nlpInput is only an alias, nulled by
  // Vekt_lexfree.
  auto* in = static_cast<NlpInput*>(zeroed(sizeof(NlpInput)));
  nlpSetPtr(*block, kNlpInputPtr, in);
  *input = in;
  nlpSetU16(*block, kNlpOption78, 1);
  nlpSetU16(*block, kNlpCleared, 0);
  nlpSetByte(*block, kNlpOption11A, 1);
  return VEKT_LEX_OK;
}

// The library is closed and ended before the three buffers it points at, then the block, are
// freed. A null block is ignored.
int Vekt_dicclose(NlpBlock* block) {
  if (!block) return 0;
  call(block, kNlpClose, true);
  call(block, kNlpEnd, true);
  std::free(nlpPtr<NlpInput>(*block, kNlpInputPtr));
  std::free(nlpPtr<unsigned char>(*block, kNlpOutputPtr));
  std::free(nlpPtr<char>(*block, kNlpPathPtr));
  std::free(block);
  return 0;
}

// Both blocks are closed and nulled, so a repeat call finds nothing to free.
void Vekt_lexfree(VektSession* s) {
  for (NlpBlock*& block : s->nlpBlock) {
    Vekt_dicclose(block);
    block = nullptr;
  }
  s->nlpInput = nullptr;  // freed with the primary block
  s->nlpLanguage = kVektNoLanguage;
}

int Vekt_lexload(VektSession* s, VektBook* b) {
  // A book is classified on its first load, so that a second book of the
  // loaded language keeps the session's dictionary.
  if (b->language == kVektNoLanguage) b->language = Vekt_langclass(s, b->lexName);
  // Reuse needs a known language equal to the loaded one and a live input descriptor. A book with
  // no language therefore reloads every time.
  if (s->nlpLanguage != kVektNoLanguage && s->nlpLanguage == b->language && s->nlpInput) return 0;
  // Any earlier dictionary goes before new blocks are allocated, so at most one pair exists.
  Vekt_lexfree(s);
  try {
    // Two blocks are allocated, but only block 0 is opened with the dictionary here.
    s->nlpBlock[0] = static_cast<NlpBlock*>(zeroed(sizeof(NlpBlock)));
    s->nlpBlock[1] = static_cast<NlpBlock*>(zeroed(sizeof(NlpBlock)));
    s->nlpInput = nullptr;
    std::string lower;
    int r = VEKT_LEX_FAILED;
    // The lexicon name is lower-cased in the session code page first. A missing name or a failed
    // conversion counts as a failed open.
    if (b->lexName && changeCase(s, b->lexName, false, lower))
      r = Vekt_dicopen(lower.c_str(), b->lexPath, 1, s->nlpBlock[0], &s->nlpInput, s->codePage);
    if (r != VEKT_LEX_OK) {
      // Not recorded as loaded: the next request tries again.
      Vekt_lexfree(s);
      return VEKT_LEX_FAILED;
    }
    // The language is recorded only after a successful open; this is what the reuse test checks.
    s->nlpLanguage = b->language;
    return VEKT_LEX_OK;
  } catch (const std::bad_alloc&) {
    Vekt_lexfree(s);
    fail(b, VEKT_E_NOMEM);
  }
}

// Null until a load has allocated block 0.
const uint8_t* Vekt_nlpoutput(VektSession* s) {
  if (!s->nlpBlock[0]) return nullptr;
  return nlpPtr<const uint8_t>(*s->nlpBlock[0], kNlpOutputPtr);
}

// Returns kNlpOutOfOrder when no dictionary is loaded. input is counted: the count goes from
// input[0] and the byte pointer to input + 1.
uint16_t Vekt_nlpcall(VektBook* b, int kind, const uint8_t* input) {
  VektSession* s = b->h.session;
  NlpBlock* block = s->nlpBlock[0];
  NlpInput* in = s->nlpInput;
  if (!block || !in) return kNlpOutOfOrder;
  nlpSetPtr(in->bytes + kNlpInputBytes, input + 1);
  nlpSetU16(in->bytes + kNlpInputCount, input[0]);
  uint16_t function = kNlpAnalyse;
  if (kind == VEKT_NLP_ANALYSE) {
    for (size_t i = 0; i < 4; ++i) nlpSetByte(*block, kNlpAnalyseOptions + i, 1);
  } else {
    // A synonym call clears the output area first. This lets Vekt_synonyms read four leading zero
    // bytes as "no records".
    if (auto* out = nlpPtr<unsigned char>(*block, kNlpOutputPtr)) std::memset(out, 0, kNlpBufSize);
    nlpSetByte(*block, kNlpSynonymOption, 0xFF);
    function = kNlpSynonyms;
  }
  const uint16_t status = call(block, function, false);
  // The input lives in the caller's frame; the descriptor must not keep it.
  nlpSetPtr<const uint8_t>(in->bytes + kNlpInputBytes, nullptr);
  return status;
}

// list receives family base numbers, terminated by 0. cap counts the terminator: cap 3 gives at
// most two numbers, with list[2] = 0.
void Vekt_fuzzyforms(VektSession* s, VektBook* b, uint32_t* list, size_t cap, const VektWchar* word) {
  list[0] = 0;
  if (!s->nlpInput || cap == 0) return;
  const unsigned n = word[0];
  // An empty or overlong word leaves the list empty.
  if (n == 0 || n > kVektWordMax) return;

  VektWchar upper[1 + kVektWordMax + 1];
  if (const uint16_t code = Vekt_upperw(s, upper, word)) fail(b, code);
  uint8_t input[1 + kVektWordMax];
  input[0] = static_cast<uint8_t>(n);
  // The word is upper-cased, then each character is sent as one host byte of the book's code page.
  for (unsigned i = 1; i <= n; ++i) input[i] = Vekt_unihostchr(hostCodePage(b), upper[i]);

  const uint16_t status = Vekt_nlpcall(b, VEKT_NLP_ANALYSE, input);
  // An unknown word or a non-word gives an empty list; any other non-OK status raises.
  if (status == kNlpUnknownWord || status == kNlpNotAWord) return;
  if (status != kNlpOk) fail(b, VEKT_E_NLPANALYSE);

  // Walk the answer; every count comes from the library and is checked
  // against the output area.
  const uint8_t* out = Vekt_nlpoutput(s);
  const size_t size = kNlpBufSize;
  size_t p = 0, count = 0;
  auto have = [&](size_t bytes) { return p + bytes <= size; };
  if (!have(1)) return;
  // Skips the counted echo of the word.
  p += 1 + out[p];  // the word as received
  if (!have(1)) return;
  const unsigned entries = out[p++];
  for (unsigned e = 0; e < entries; ++e) {
    // Entry layout: reserved bytes, a form count, counted forms, an item count, then four bytes
    // per item.
    if (!have(kNlpEntryReserved + 1)) break;
    p += kNlpEntryReserved;
    const unsigned forms = out[p++];
    for (unsigned f = 0; f < forms; ++f) {
      if (!have(1)) goto done;
      const unsigned k = out[p++];
      if (!have(k)) goto done;
      // A form is kept only if the word list holds it. Duplicates are not removed: two forms of
      // one family record its number twice.
      if (k > 0 && k <= kVektWordMax && count + 1 < cap) {
        VektWchar form[1 + kVektWordMax + 1];
        form[0] = static_cast<VektWchar>(k);
        // The form's bytes are mapped to wide characters through the book's code table before the
        // exact lookup.
        for (unsigned i = 0; i < k; ++i) form[1 + i] = b->codeTable[out[p + i]];
        VektWordRef ref;
        if (Vekt_wordfind(b, form, &ref) == 0) list[count++] = ref.first;
      }
      p += k;
    }
    if (!have(1)) break;
    const unsigned items = out[p++];
    if (!have(4 * size_t(items))) break;
    p += 4 * size_t(items);
  }
done:
  // The terminator is always written, since count stays below cap.
  list[count] = 0;
}

// Returns the 1-based position of the first byte equal to either value, or 0 when none is.
// Vekt_synonyms skips synonyms where this is non-zero.
int Vekt_synok(const uint8_t* text, size_t len) {
  for (size_t i = 0; i < len; ++i)
    if (text[i] == 0x40 || text[i] == 0x60) return static_cast<int>(i + 1);
  return 0;
}

void Vekt_synonyms(VektSession* s, VektBook* b, const VektWchar* word, VektWchar* list, size_t listUnits,
                   VektWchar* copy) {
  // With no room, not even the copy is written.
  if (listUnits == 0) return;
  list[0] = 0;
  const unsigned n = word[0];
  // copy always gets the word counted and terminated, even when no lexicon is loaded or the word
  // is empty.
  copy[0] = static_cast<VektWchar>(n);
  std::memcpy(copy + 1, word + 1, n * sizeof(VektWchar));
  copy[1 + n] = 0;
  if (!s->nlpInput || n == 0) return;

  const bool dbcs = isDbcsNlp(s->codePage);
  uint8_t input[1 + 255];
  if (dbcs) {
    // The word in the session code page; the length byte counts its bytes
    // (one or two per character).
    if (n > VEKT_TEXT_CHARS) return;
    VektWchar wide[VEKT_TEXT_CHARS + 1];
    std::memcpy(wide, word + 1, n * sizeof(VektWchar));
    wide[n] = 0;
    char bytes[VEKT_XOUT_BYTES];
    if (const uint16_t code = Vekt_uni2cp(s, bytes, sizeof bytes, wide)) fail(b, code);
    const size_t len = std::strlen(bytes);
    // Words over 255 bytes cannot be counted in one byte, so they yield no synonyms.
    if (len > 255) return;
    input[0] = static_cast<uint8_t>(len);
    std::memcpy(input + 1, bytes, len);
  } else {
    if (n > 255) return;
    input[0] = static_cast<uint8_t>(n);
    for (unsigned i = 1; i <= n; ++i) input[i] = Vekt_unihostchr(hostCodePage(b), word[i]);
  }

  const uint16_t status = Vekt_nlpcall(b, VEKT_NLP_SYNONYMS, input);
  if (status == kNlpUnknownWord || status == kNlpNoSynonymWord) return;
  if (status != kNlpOk) fail(b, VEKT_E_NLPSYN);

  const uint8_t* out = Vekt_nlpoutput(s);
  // Four zero bytes mean the answer holds no records.
  if (out[0] == 0 && out[1] == 0 && out[2] == 0 && out[3] == 0) return;
  size_t p = 0, w = 0;  // w: where the next counted string goes in list
  // Record layout: type byte, 16-bit length, text. The walk stops at the end marker or at the
  // area's end.
  while (p < kNlpBufSize && out[p] != kNlpRecordEnd) {
    if (p + 3 > kNlpBufSize) break;
    const uint8_t type = out[p];
    const size_t len = nlpU16(out + p + 1);
    const uint8_t* text = out + p + 3;
    if (p + 3 + len > kNlpBufSize) break;
    p += 3 + len;
    // Records that are not synonyms, are empty, or contain a byte Vekt_synok rejects are skipped.
    if (type != kNlpRecordSynonym || len == 0 || Vekt_synok(text, len) != 0) continue;

    VektWchar chars[VEKT_TEXT_CHARS + 1];
    size_t count = 0;
    if (dbcs) {
      if (len > VEKT_XOUT_BYTES - 1) continue;
      char bytes[VEKT_XOUT_BYTES];
      std::memcpy(bytes, text, len);
      bytes[len] = '\0';
      if (Vekt_cp2uni(s, chars + 1, VEKT_TEXT_CHARS, bytes) != 0) continue;
      count = Vekt_wstrlen2(chars + 1);
    } else {
      if (len > VEKT_TEXT_CHARS - 1) continue;
      count = len;
      for (size_t i = 0; i < len; ++i) chars[1 + i] = b->codeTable[text[i]];
    }
    chars[0] = static_cast<VektWchar>(count);
    // Only single-byte synonyms are lower-cased.
    if (!dbcs) Vekt_lowerw(s, chars, chars);   // a failed lookup keeps the rest as it is
    if (w + 1 + count + 1 > listUnits) break;  // room for it and the closing 0 count
    std::memcpy(list + w, chars, (1 + count) * sizeof(VektWchar));
    w += 1 + count;
  }
  // Example: synonyms "ab" then "c" give 2,a,b,1,c,0, with w ending at 5.
  list[w] = 0;
}

// Always 1, whatever its arguments.
int Vekt_wordsig(VektBook*, const VektWchar*, unsigned) { return 1; }

// A failed load gives 1; allocation failure raises inside the frame instead.
int Vekt_Lexopen(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Lexopen",
                     [&] { return Vekt_lexload(book->h.session, book) == VEKT_LEX_OK ? 0 : 1; });
}
