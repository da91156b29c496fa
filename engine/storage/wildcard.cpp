// wildcard.cpp - words with wildcards: pattern compile and match, and the
// ordered walk of the word list that returns one matching family per step.
#include <cstring>

#include "storage/searchrec.h"
#include "storage/wordlist.h"

void Vekt_patcompile(const VektWchar* pattern, VektPattern* out) {
  *out = VektPattern{};
  const unsigned n = pattern[0];
  const VektWchar* p = pattern + 1;
  unsigned cursor = 0;
  for (unsigned i = 0; i < n && cursor < kVektPatElems; ++i) {
    if (p[i] == kVektWildRun) {
      out->hasRun = 1;
      // A run of '*' acts as one: a second one would leave an element
      // without a character, which no word matches.
      if (i > 0 && p[i - 1] == kVektWildRun) continue;
      if (i == 0) {
        out->el[0].flags |= 0x02;
      } else {
        out->el[cursor].flags |= 0x01;
        ++cursor;
      }
      continue;
    }
    out->el[cursor].ch = p[i];
    ++out->count;
    ++out->last;
    if (!(i + 1 < n && p[i + 1] == kVektWildRun)) ++cursor;
  }
}

int Vekt_patmatch(VektBook* b, VektSearch* search, const VektWchar* word, const VektPattern& pat) {
  const VektPatElem* el = pat.el;
  const bool host = b->encoding != 1;
  int e = -1, s = -1;
  bool q = false;
  int p = 0, bk = 0;
  const VektWchar* w = word + 1;
  int r = pat.count, sr = r;
  int l = word[0];
  const bool leadRun = el[0].flags & 0x02;
  if (leadRun) search->scanOn = 1;

  // Back to the element after the last run passed (or the start).
  auto restart = [&]() -> bool {
    r = s != -1 ? sr : pat.count;
    if (r > l) return false;
    e = s;
    p = bk;
    return true;
  };

  while (l > 0) {
    unsigned c = el[p].ch;
    unsigned x = *w;
    if (host) {
      if (c != kVektWildRun && c != kVektWildOne) c = Vekt_wlhostchr(b, static_cast<VektWchar>(c));
      x = Vekt_wlhostchr(b, static_cast<VektWchar>(x));
    }
    if (x == c || el[p].ch == kVektWildOne) {
      if (r == l - 1 && p > 0 && (el[p - 1].flags & 0x01) && p + 1 < int(kVektPatElems) &&
          el[p + 1].ch == kVektWildOne && l >= 2 && w[0] == w[1]) {
        ++w, --l;
      } else {
        if (el[p].ch == kVektWildOne) {
          q = true;
          search->scanOn = 1;
        }
        --r, ++w, --l, ++e;
        if (el[p].flags & 0x01) {
          s = e;
          sr = r;
          bk = p + 1;
          if (l == 0) search->scanOn = 1;
        }
        if (r > 0) ++p;
      }
    } else {
      if (!pat.hasRun) return (x > c && !q) ? -1 : 1;
      if (!leadRun) {
        if (s == -1) return x > c ? -1 : 1;
        if (el[e].flags & 0x01) ++w, --l;
      } else if (e == -1 || (el[e].flags & 0x01)) {
        ++w, --l;
      }
      search->scanOn = 1;
      if (!restart()) return 1;
    }
    if (r == 0) {
      if (search->prefixMode == 1) return 0;
      if ((el[p].flags & 0x01) && e == pat.last) {
        search->scanOn = 1;
        return 0;
      }
      if (l == 0) return 0;
      if (!pat.hasRun) return 1;
      if (!restart()) return 1;
    }
  }
  return r > 0 ? 1 : 0;
}

namespace {

// Moves on to the word after the current entry's last: the next entry must
// begin with exactly that number. A number already tried is refused, so a
// damaged list cannot make the walk go round.
bool reenter(VektBook* b, VektSearch* search) {
  const uint32_t next = b->wl.wordNumber + 1;
  if (search->reentry == next) return false;
  search->reentry = next;
  uint8_t key[3];
  if (b->wl.idWidth == 3) {
    if (next > 0xFFFFFF) return false;
    key[0] = uint8_t(next >> 16), key[1] = uint8_t(next >> 8), key[2] = uint8_t(next);
  } else {
    if (next > 0xFFFF) return false;
    key[0] = uint8_t(next >> 8), key[1] = uint8_t(next), key[2] = 0;
  }
  if (Vekt_idxseek(b, 1, key, 3)) return false;
  if (b->wl.wordNumber != next) return false;
  Vekt_idxword(b);
  return true;
}

// The next family's base: within the entry, else in the next entry.
bool nextFamily(VektBook* b, VektSearch* search) {
  if (Vekt_idxskip(b, -1)) {
    Vekt_idxnext(b, true);
    return true;
  }
  return reenter(b, search);
}

bool isWild(VektWchar c) { return c == kVektWildRun || c == kVektWildOne; }

}  // namespace

int Vekt_wordscanfirst(VektBook* b, VektSearch* search, const VektWchar* pattern, VektScan* scan) {
  unsigned n = pattern[0];
  if (n > kVektPatElems) n = kVektPatElems;
  scan->copy[0] = static_cast<VektWchar>(n);
  std::memcpy(scan->copy + 1, pattern + 1, n * sizeof(VektWchar));
  if (n == 0) {
    search->scanOn = 0;
    return 1;
  }
  VektWchar lower[1 + kVektPatElems + 1];
  lower[0] = static_cast<VektWchar>(n);
  unsigned prefix = n;
  for (unsigned i = 1; i <= n; ++i) {
    const VektWchar c = scan->copy[i];
    lower[i] = isWild(c) ? c : Vekt_wllower(b, c);
    if (isWild(c) && prefix == n) prefix = i - 1;
  }
  Vekt_patcompile(lower, &scan->lower);

  int r = 1;
  if (prefix > 0) {
    search->leadWild = 0;
    r = Vekt_idxseek(b, 2, lower + 1, prefix);
  }
  if (prefix == 0 || r) {
    // A leading wildcard walks the whole list; so does a prefix that sorts
    // before the first entry's key, whose words may still begin with it.
    if (prefix == 0) search->leadWild = 1;
    const uint8_t key[3] = {b->n1, 0, 0};
    r = Vekt_idxseek(b, 1, key, 3);
  }
  if (r) {
    search->scanOn = 0;
    return 1;
  }
  Vekt_idxword(b);
  search->reentry = 0;
  while (Vekt_patmatch(b, search, b->wl.word, scan->lower) == 1) {
    if (!nextFamily(b, search)) {
      search->scanOn = 0;
      return 1;
    }
  }
  return 0;
}

int Vekt_wordscan(VektBook* b, VektSearch* search, const VektWchar* pattern, VektWordRef* out, bool exactCase,
                  VektScan* scan) {
  if (pattern) {
    search->reentry = 0;
    if (Vekt_wordscanfirst(b, search, pattern, scan)) return 1;
  } else if (!nextFamily(b, search)) {
    search->scanOn = 0;
    return 1;
  }
  if (Vekt_patmatch(b, search, b->wl.word, scan->lower) != 0) return 1;
  out->first = out->exact = b->wl.base;
  if (!exactCase) return 0;

  Vekt_patcompile(scan->copy, &scan->asked);
  while (Vekt_patmatch(b, search, b->wl.word, scan->asked) != 0) {
    if (!Vekt_idxnext(b, false)) {
      out->exact = 0;
      break;
    }
    ++out->exact;
  }
  Vekt_idxskip(b, -1);
  out->count = b->wl.wordNumber - out->first + 1;
  return 0;
}
