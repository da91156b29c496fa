// termids.cpp - the id list of a term: exact and wildcard lookups, case
// families, related forms, variant parts and partners; the relation, variant
// and partner tables; the final sort.
#include "query/termids.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/librelated.h"
#include "storage/position.h"
#include "text/lexicon.h"

namespace {

// Id bytes as the id list and the tables hold them: a 2-byte id fills the
// first two bytes, the third is 0.
void idBytes(uint32_t id, uint8_t out[3]) {
  if (id > 0xFFFF) {
    out[0] = uint8_t(id >> 16), out[1] = uint8_t(id >> 8), out[2] = uint8_t(id);
  } else {
    out[0] = uint8_t(id >> 8), out[1] = uint8_t(id), out[2] = 0;
  }
}

// ---- Chained tables of this module --------------------------------------------

// One part of a table as the walk finds it: its entries lie in the page it
// names; the count is cut to what the page holds.
struct TablePart {
  VektPageHold hold;
  const uint8_t* entries = nullptr;
  unsigned count = 0;
  uint16_t next = 0;
};

// Reads the part at (page, offset): page 1 is the header page the book holds
// (not released); other pages are data pages the part holds.
TablePart readPart(VektBook* b, uint16_t page, unsigned offset, unsigned entrySize) {
  TablePart part;
  if (offset + kVektPartEntries > kVektPageSize) return part;
  const uint8_t* data;
  if (page == 1) {
    data = b->header;
  } else {
    part.hold = Vekt_holdpage(b->h.session, &b->h, page, b->frame);
    data = part.hold.data();
  }
  const unsigned fit = (kVektPageSize - offset - kVektPartEntries) / entrySize;
  const unsigned count = Vekt_getu16(data + offset + kVektPartCount);
  part.count = count < fit ? count : fit;
  part.next = Vekt_getu16(data + offset + kVektPartNext);
  part.entries = data + offset + kVektPartEntries;
  return part;
}

// Walks a chain of parts from offset 0 of `page`, calling visit(part) until it
// returns false. A chain that comes back to a page it has walked ends there.
template <class Visit>
void walkChain(VektBook* b, uint16_t page, unsigned entrySize, Visit&& visit) {
  std::vector<uint16_t> seen;
  while (page != 0) {
    for (uint16_t p : seen)
      if (p == page) return;
    seen.push_back(page);
    TablePart part = readPart(b, page, 0, entrySize);
    if (!visit(part)) return;
    page = part.next;
  }
}

// ---- Relation descriptors -------------------------------------------------------

struct VektRelDesc {
  uint16_t page;
  uint16_t offset;  // first entry of the part in its page
  uint16_t last;    // count - 1
  uint8_t lastKey[3];
};

struct VektRelDescPage {
  uint16_t count;
  VektRelDesc desc[(kVektPageSize - sizeof(uint16_t)) / sizeof(VektRelDesc)];
};
static_assert(sizeof(VektRelDescPage) <= kVektPageSize);

unsigned relEntrySize(const VektBook* b) { return b->version == 3 ? kVektRelEntry3 : kVektRelEntry2; }

// Id of a relation-entry field (2 bytes in versions 1 and 2, a 3-byte field in
// version 3 holding a 2- or 3-byte id).
uint32_t relId(const VektBook* b, const uint8_t* field) {
  return b->version == 3 ? Vekt_getwid(b, field) : Vekt_getu16(field);
}

void relKey(const VektBook* b, const uint8_t* field, uint8_t out[3]) { idBytes(relId(b, field), out); }

// Builds the descriptors of the chain whose first part lies at (page, offset)
// into a new work page kept in `slot`.
VektRelDescPage* buildDescs(VektBook* b, uint16_t& slot, uint16_t page, unsigned offset) {
  VektSession* s = b->h.session;
  uint16_t code = 0;
  const uint16_t got = Vekt_bufget(s, VEKT_BUF_WORK, &code);
  if (code) fail(b, code);
  auto* descs = reinterpret_cast<VektRelDescPage*>(Vekt_bufaddr(s, got, &code));
  if (code) fail(b, code);
  slot = got;
  descs->count = 0;
  if (page == 0 || (page == 1 && offset == 0)) return descs;  // no table
  const unsigned size = relEntrySize(b);
  std::vector<uint16_t> seen;
  constexpr unsigned room = sizeof descs->desc / sizeof descs->desc[0];
  while (descs->count < room) {
    TablePart part = readPart(b, page, offset, size);
    if (part.count > 0) {
      VektRelDesc& d = descs->desc[descs->count++];
      d.page = page;
      d.offset = static_cast<uint16_t>(offset + kVektPartEntries);
      d.last = static_cast<uint16_t>(part.count - 1);
      relKey(b, part.entries + size_t(part.count - 1) * size, d.lastKey);
    }
    seen.push_back(page);
    page = part.next;
    offset = 0;
    if (page == 0) break;
    bool again = false;
    for (uint16_t p : seen) again |= p == page;
    if (again) break;
  }
  return descs;
}

VektRelDescPage* descsOf(VektBook* b, uint16_t slot) {
  uint16_t code = 0;
  auto* d = reinterpret_cast<VektRelDescPage*>(Vekt_bufaddr(b->h.session, slot, &code));
  if (code) fail(b, code);
  return d;
}

// Forward lookup over a descriptor set: the Bs of the entries whose A is id,
// at most max of them; the count listed.
unsigned forward(VektBook* b, const VektRelDescPage* descs, uint32_t* list, unsigned max, uint32_t id) {
  uint8_t key[3];
  idBytes(id, key);
  const unsigned size = relEntrySize(b);
  unsigned n = 0;
  bool first = true;
  for (unsigned k = 0; k < descs->count; ++k) {
    const VektRelDesc& d = descs->desc[k];
    if (first && Vekt_idcmp(b, d.lastKey, key) < 0) continue;
    TablePart part = readPart(b, d.page, d.offset - 4u, size);
    const int last = static_cast<int>(part.count) - 1;
    int i = first ? Vekt_idsearch(b, part.entries, size, last, key) : 0;
    first = false;
    if (i < 0) break;
    uint8_t a[3];
    for (; i <= last; ++i) {
      const uint8_t* e = part.entries + size_t(i) * size;
      relKey(b, e, a);
      if (Vekt_idcmp(b, a, key) != 0) break;
      if (n < max) list[n++] = relId(b, e + size / 2);
    }
    // A run of equal As that fills the part to its end may go on in the next.
    if (i <= last) break;
  }
  list[n] = 0;
  return n;
}

// ---- The id list ------------------------------------------------------------------

void growIds(VektBook* b, VektSearch* s, uint32_t need) {
  if (need <= s->idCap) return;
  // At most 0xFFFF entries and the end mark.
  const uint32_t cap = s->idCap + kVektIdStep;
  if (need > 0x10000) fail(b, VEKT_E_NOMEM);
  auto* grown = static_cast<VektIdEntry*>(std::realloc(s->ids, size_t(cap) * sizeof(VektIdEntry)));
  if (!grown) fail(b, VEKT_E_NOMEM);
  std::memset(grown + s->idCap, 0, size_t(cap - s->idCap) * sizeof(VektIdEntry));
  s->ids = grown;
  s->idCap = cap;
}

bool wildStart(const VektWchar* pattern) {
  return pattern[0] > 0 && (pattern[1] == kVektWildRun || pattern[1] == kVektWildOne);
}

// Version 3 relations of a family's first word, each added as a family:
// modes 3 and 4, or any mode for a term of one word.
void addV3Families(VektBook* b, VektSearch* s, const VektWordRef& r) {
  if (!((s->mode == 3 || s->mode == 4) || s->termWordCount == 1)) return;
  uint32_t list[kVektRelList];
  if (Vekt_rel3ids(b, list, kVektRelMax, r.first) != 0) return;
  for (unsigned i = 0; list[i]; ++i) {
    VektWordRef fam;
    Vekt_caserun(b, &fam, list[i]);
    Vekt_addrun(b, s, fam, VEKT_ID_CASE, true, nullptr);
  }
}

}  // namespace

uint8_t Vekt_wantmask(unsigned mode) { return mode <= 1 ? 0x01 : mode == 2 ? 0x03 : 0x07; }

void Vekt_wlsave(const VektBook* b, VektWordCursor* out) { *out = b->wl; }
void Vekt_wlrest(VektBook* b, const VektWordCursor& saved) { b->wl = saved; }

// ---- Relations --------------------------------------------------------------------

void Vekt_relinit(VektBook* b) {
  if (!b->relDescSlot) buildDescs(b, b->relDescSlot, 1, b->relChainOffset);
}

void Vekt_rel3init(VektBook* b) {
  if (!b->v3RelDescSlot) buildDescs(b, b->v3RelDescSlot, b->v3RelPage, 0);
}

int Vekt_relfwd(VektBook* b, uint32_t* list, uint32_t id) {
  // A library index keeps its relations in a directory of its own.
  if (b->libKind) return Vekt_bkirelated(b, list, kVektRelList, id) ? 0 : 1;
  Vekt_relinit(b);
  return forward(b, descsOf(b, b->relDescSlot), list, kVektRelMax, id) ? 0 : 1;
}

int Vekt_relrev(VektBook* b, uint32_t* list, uint32_t id) {
  Vekt_relinit(b);
  const VektRelDescPage* descs = descsOf(b, b->relDescSlot);
  const unsigned size = relEntrySize(b);
  unsigned n = 0;
  for (unsigned k = 0; k < descs->count && n < kVektRelMax; ++k) {
    const VektRelDesc& d = descs->desc[k];
    TablePart part = readPart(b, d.page, d.offset - 4u, size);
    for (unsigned i = 0; i < part.count && n < kVektRelMax; ++i) {
      const uint8_t* e = part.entries + size_t(i) * size;
      if (relId(b, e + size / 2) == id) list[n++] = relId(b, e);
    }
  }
  list[n] = 0;
  return n ? 0 : 1;
}

int Vekt_rel3ids(VektBook* b, uint32_t* list, unsigned max, uint32_t id) {
  list[0] = 0;
  if (b->version != 3) return 1;
  Vekt_rel3init(b);
  if (max > kVektRelMax) max = kVektRelMax;
  return forward(b, descsOf(b, b->v3RelDescSlot), list, max, id) ? 0 : 1;
}

// ---- Families -----------------------------------------------------------------------

void Vekt_caserun(VektBook* b, VektWordRef* out, uint32_t id) {
  uint8_t bytes[3];
  idBytes(id, bytes);
  Vekt_wordbyid(b, bytes);
  if (b->wl.wordNumber != id) fail(b, VEKT_E_CASERUN);
  out->first = b->wl.base;
  out->exact = id;
  Vekt_idxskip(b, -1);
  out->count = b->wl.wordNumber - out->first + 1;
}

// ---- Variant and partner tables ---------------------------------------------------------

unsigned Vekt_variants(VektBook* b, VektSearch* s, uint32_t id) {
  unsigned added = 0;
  if (!b->variantPage) return 0;
  walkChain(b, b->variantPage, kVektVariantEntry, [&](const TablePart& part) {
    for (unsigned i = 0; i < part.count; ++i) {
      const uint8_t* e = part.entries + size_t(i) * kVektVariantEntry;
      const uint32_t key = Vekt_getu16(e);
      if (key > id) return false;
      if (key != id) continue;
      if (s->variantCount >= kVektVariantsMax) fail(b, VEKT_E_VARIANTS);
      uint16_t* v = s->variants[s->variantCount++];
      v[0] = static_cast<uint16_t>(key);
      v[1] = Vekt_getu16(e + kVektVariantEnd);
      v[2] = Vekt_getu16(e + kVektVariantStart);
      ++added;
    }
    return true;
  });
  return added;
}

void Vekt_addvariants(VektBook* b, VektSearch* s, uint32_t id, uint8_t flags) {
  const unsigned from = s->variantCount;
  if (Vekt_variants(b, s, id) == 0) return;
  s->variantsOk = 0;
  for (unsigned k = from; k < s->variantCount; ++k) {
    Vekt_idput(b, s, s->variants[k][1], flags | VEKT_ID_PART | VEKT_ID_FIRSTPART);
    Vekt_idput(b, s, s->variants[k][2], flags | VEKT_ID_PART);
  }
  s->variantsOk = 1;
}

uint32_t Vekt_partner(VektBook* b, uint32_t id) {
  uint32_t found = 0;
  if (!b->partnerPage) return 0;
  walkChain(b, b->partnerPage, kVektPartnerEntry, [&](const TablePart& part) {
    for (unsigned i = 0; i < part.count; ++i) {
      const uint8_t* e = part.entries + size_t(i) * kVektPartnerEntry;
      const uint32_t x = Vekt_getu16(e), y = Vekt_getu16(e + kVektPartnerOther);
      if (x == id)
        found = y;
      else if (y == id)
        found = x;
      if (found) return false;
    }
    return true;
  });
  return found;
}

// ---- Adding ids ---------------------------------------------------------------------------

void Vekt_idbytes(uint32_t id, uint8_t out[3]) { idBytes(id, out); }

void Vekt_idput(VektBook* b, VektSearch* s, uint32_t id, uint8_t flags) {
  if (s->idCount == 0xFFFF) fail(b, VEKT_E_NOMEM);  // the count is 16 bits
  growIds(b, s, uint32_t(s->idCount) + 1);
  uint8_t key[3];
  idBytes(id, key);
  for (uint32_t i = s->idWordStart; i < s->idCount; ++i) {
    VektIdEntry& e = s->ids[i];
    if (std::memcmp(e.id, key, 3) != 0) continue;
    const bool partNew = flags & (VEKT_ID_PART | VEKT_ID_FIRSTPART);
    const bool partOld = e.flags & (VEKT_ID_PART | VEKT_ID_FIRSTPART);
    e.flags |= flags;
    if (partNew != partOld) e.flags |= VEKT_ID_BOTH;
    return;
  }
  VektIdEntry& e = s->ids[s->idCount++];
  std::memcpy(e.id, key, 3);
  e.wanted = 0;
  e.wordIndex = static_cast<uint8_t>(s->termWordIdx);
  e.flags = flags;
}

void Vekt_addid(VektBook* b, VektSearch* s, uint32_t id, uint8_t flags) {
  Vekt_idput(b, s, id, flags);
  if (s->variantsOk && b->variantPage) Vekt_addvariants(b, s, id, flags);
  if (!s->partnersOk || !b->partnerPage) return;
  const uint32_t p = Vekt_partner(b, id);
  if (!p) return;
  s->partnersOk = 0;
  VektWordRef r;
  Vekt_caserun(b, &r, p);
  if (s->mode <= 1) {
    if (r.first == p) {
      Vekt_addid(b, s, p, VEKT_ID_BASE | VEKT_ID_ASKED);
    } else {
      Vekt_addid(b, s, r.first, VEKT_ID_BASE | VEKT_ID_CASE);
      Vekt_addid(b, s, p, VEKT_ID_ASKED);
    }
  } else {
    for (uint32_t n = r.first; n < r.first + r.count; ++n) {
      uint8_t g = flags;
      if (n == r.first) g |= VEKT_ID_BASE;
      if ((g & VEKT_ID_CASE) && n == p) g |= VEKT_ID_ASKED;
      Vekt_addid(b, s, n, g);
    }
  }
  s->partnersOk = 1;
}

void Vekt_addrun(VektBook* b, VektSearch* s, const VektWordRef& r, uint8_t flags, bool base,
                 const VektWchar* pattern) {
  if (s->mode != 1) {
    for (uint32_t n = r.first; n < r.first + r.count; ++n) {
      uint8_t g = flags;
      if (base && n == r.first) g |= VEKT_ID_BASE;
      if ((g & VEKT_ID_CASE) && n == r.exact) g |= VEKT_ID_ASKED;
      Vekt_addid(b, s, n, g);
    }
    return;
  }
  if (pattern) {
    VektPattern pat;
    Vekt_patcompile(pattern, &pat);
    for (uint32_t n = r.first; n < r.first + r.count; ++n) {
      uint8_t bytes[3];
      idBytes(n, bytes);
      VektWchar text[1 + kVektWordMax + 2];
      Vekt_cwstrcpy(text, Vekt_wordbyid(b, bytes));
      if (Vekt_patmatch(b, s, text, pat) != 0) continue;
      if (n != r.first) Vekt_addid(b, s, r.first, VEKT_ID_BASE);
      Vekt_addid(b, s, n, VEKT_ID_BASE | VEKT_ID_ASKED);
    }
    return;
  }
  if (s->leadWild) {
    Vekt_addid(b, s, r.first, VEKT_ID_BASE | VEKT_ID_CASE);
  } else if (r.exact == r.first) {
    Vekt_addid(b, s, r.first, VEKT_ID_BASE | VEKT_ID_ASKED);
  } else if (r.exact != 0) {
    Vekt_addid(b, s, r.first, VEKT_ID_BASE | VEKT_ID_CASE);
    Vekt_addid(b, s, r.exact, VEKT_ID_ASKED);
  }
}

void Vekt_addruns(VektBook* b, VektSearch* s, const uint32_t* list, uint8_t flags, bool base) {
  for (unsigned i = 0; list[i]; ++i) {
    VektWordRef r;
    Vekt_caserun(b, &r, list[i]);
    Vekt_addrun(b, s, r, flags, base, nullptr);
  }
}

void Vekt_addrelated(VektBook* b, VektSearch* s, const uint32_t* list, uint8_t flags) {
  for (unsigned i = 0; list[i]; ++i) {
    VektWordRef r;
    Vekt_caserun(b, &r, list[i]);
    Vekt_addrun(b, s, r, flags, true, nullptr);
    uint32_t rel[kVektRelList];
    Vekt_relrev(b, rel, list[i]);
    Vekt_addruns(b, s, rel, flags, false);
    Vekt_relfwd(b, rel, list[i]);
    if (rel[0]) Vekt_addid(b, s, rel[0], VEKT_ID_BASE);
  }
}

// ---- Lookups ---------------------------------------------------------------------------------

void Vekt_exactids(VektBook* b, VektSearch* s, const VektWchar* word, uint32_t* related) {
  VektSession* session = b->h.session;
  VektWordRef r;
  int found = Vekt_wordfind(b, word, &r);
  if (found != 0 && Vekt_isdbcs(session->codePage) && word[0] <= kVektWordMax) {
    // Full-width forms of a double-byte query word: try its half-width form.
    VektWchar in[kVektWordMax + 1];
    std::memcpy(in, word + 1, word[0] * sizeof(VektWchar));
    in[word[0]] = 0;
    VektWchar narrow[1 + 2 * kVektWordMax + 1];
    bool changed = false;
    if (const uint16_t code = Vekt_narrow(session, narrow + 1, in, &changed)) fail(b, code);
    const size_t n = Vekt_wstrlen2(narrow + 1);
    if (changed && n <= kVektWordMax) {
      narrow[0] = static_cast<VektWchar>(n);
      found = Vekt_wordfind(b, narrow, &r);
    }
  }
  if (found != 0) {
    if (s->mode < 3) return;
    Vekt_fuzzyforms(session, b, related, kVektFormsCap, word);
    if (related[0]) Vekt_addrelated(b, s, related, VEKT_ID_RELATED);
    return;
  }
  Vekt_addrun(b, s, r, VEKT_ID_CASE, true, nullptr);
  addV3Families(b, s, r);
  if (s->mode >= 3) {
    Vekt_relrev(b, related, r.first);
    Vekt_addruns(b, s, related, VEKT_ID_RELATED, false);
  }
  if (Vekt_relfwd(b, related, r.first) != 0) return;
  if (s->mode >= 3)
    Vekt_addrelated(b, s, related, VEKT_ID_RELATED);
  else
    Vekt_addid(b, s, related[0], VEKT_ID_BASE | VEKT_ID_RELATED);
}

void Vekt_wildids(VektBook* b, VektSearch* s, const VektWchar* pattern, uint32_t* related) {
  VektWchar asked[1 + kVektPatElems + 1];
  const unsigned n = pattern[0] < kVektPatElems ? pattern[0] : kVektPatElems;
  asked[0] = static_cast<VektWchar>(n);
  std::memcpy(asked + 1, pattern + 1, n * sizeof(VektWchar));
  asked[1 + n] = 0;
  const bool leading = wildStart(asked);

  VektScan scan;
  bool first = true;
  // Every step moves on by at least one word; a list has fewer words than this.
  for (uint32_t steps = 0; steps <= 0x1000000; ++steps) {
    s->scanOn = 0;
    VektWordRef r;
    const int got = Vekt_wordscan(b, s, first ? asked : nullptr, &r, true, &scan);
    first = false;
    if (got != 0) {
      if (!s->scanOn) break;
      continue;
    }
    // The lookups for this family must leave the scan where it stands.
    VektWordCursor at;
    Vekt_wlsave(b, &at);
    Vekt_addrun(b, s, r, VEKT_ID_CASE, true, asked);
    Vekt_wlrest(b, at);
    addV3Families(b, s, r);
    Vekt_wlrest(b, at);
    if (s->mode >= 3) {
      Vekt_relrev(b, related, r.first);
      Vekt_addruns(b, s, related, VEKT_ID_RELATED, false);
      Vekt_wlrest(b, at);
    }
    if (Vekt_relfwd(b, related, r.first) == 0) {
      if (s->mode >= 3 || leading)
        Vekt_addrelated(b, s, related, VEKT_ID_RELATED);
      else
        Vekt_addid(b, s, related[0], VEKT_ID_BASE | VEKT_ID_RELATED);
    }
    Vekt_wlrest(b, at);
  }
}

// ---- The term ------------------------------------------------------------------------------

void Vekt_termids(VektBook* b, VektSearch* s) {
  s->variantCount = 0;
  uint32_t related[kVektFormsCap];
  for (unsigned i = 0; i < s->termWordCount; ++i) {
    const VektTermWord& tw = s->termWords[i];
    s->termWordIdx = static_cast<uint16_t>(i);
    if (tw.flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS)) continue;
    s->idWordStart = s->idCount;
    // The leading-wildcard flag of a scan belongs to its own term word.
    s->leadWild = 0;
    VektWchar word[1 + kVektWordMax + 1];
    const unsigned n = tw.length < kVektWordMax ? tw.length : kVektWordMax;
    word[0] = static_cast<VektWchar>(n);
    if (n) std::memcpy(word + 1, tw.chars, n * sizeof(VektWchar));
    word[1 + n] = 0;
    if (tw.flags & VEKT_TW_WILD)
      Vekt_wildids(b, s, word, related);
    else
      Vekt_exactids(b, s, word, related);

    // Single-word alternatives of this word from the caller's expansions, in
    // their order, up to the end of their run.
    bool matched = false;
    for (unsigned k = 0; k < s->altCount; ++k) {
      const VektAltWord& alt = s->alts[k];
      if (alt.start != tw.start) {
        if (matched) break;
        continue;
      }
      matched = true;
      const unsigned m = alt.length < kVektWordMax ? alt.length : kVektWordMax;
      word[0] = static_cast<VektWchar>(m);
      if (m) std::memcpy(word + 1, alt.chars, m * sizeof(VektWchar));
      word[1 + m] = 0;
      s->leadWild = 0;
      Vekt_exactids(b, s, word, related);
    }
  }
  growIds(b, s, uint32_t(s->idCount) + 1);
  VektIdEntry& end = s->ids[s->idCount];
  end.id[0] = 0;
  end.wanted = 0;
}

void Vekt_sortids(VektBook* b, VektSearch* s) {
  VektIdEntry* e = s->ids;
  const int count = s->idCount;
  for (int gap = count / 2; gap > 0; gap /= 2)
    for (int i = gap; i < count; ++i)
      for (int j = i - gap; j >= 0 && Vekt_idcmp(b, e[j].id, e[j + gap].id) > 0; j -= gap) {
        const VektIdEntry t = e[j];
        e[j] = e[j + gap];
        e[j + gap] = t;
      }
  const uint8_t mask = Vekt_wantmask(s->mode);
  for (int i = 0; i < count; ++i)
    if (e[i].flags & mask) e[i].wanted = 1;
}
