// spellaid.cpp - the spelling aid and the synonym aid over a book.
#include "search/spellaid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "query/lexer.h"
#include "search/candarea.h"
#include "search/searchobj.h"
#include "storage/chartab.h"
#include "storage/handles.h"
#include "storage/wordlist.h"
#include "text/lexicon.h"

namespace {

// Both tables are read by typed-word length: allowance counts the entries at or below n. This
// table gives the largest length difference allowed, the next the most errors. A 6-letter word
// gets 2 and 3; a 2-letter word gets 0 and 1.
constexpr unsigned kLengthSteps[] = {3, 5, 12, 20, 28, 64};
constexpr unsigned kErrorSteps[] = {2, 3, 6, 10, 16, 64};

// Entries of a table not above n.
int allowance(const unsigned (&table)[6], unsigned n) {
  int k = 0;
  while (k < 6 && table[k] <= n) ++k;
  return k;
}

struct Letters {
  VektWchar letter;
  const char16_t* others;
};
// For a first letter, the letters also tried in its place. A letter with no row gets none.
constexpr Letters kFirstLetters[] = {{'c', u"sk"}, {'e', u"ia"}, {'i', u"eu"}, {'j', u"g"},
                                     {'k', u"c"},  {'s', u"c"},  {'u', u"i"},  {'z', u"x"}};
// Each base letter with its accented forms, read both ways: to find the base of a typed accented
// letter, and to widen a scan to the accented forms.
constexpr Letters kAccents[] = {{'a', u"\u00e1\u00e0\u00e2\u00e4\u00e3\u00e5"},
                                {'e', u"\u00e9\u00e8\u00ea\u00eb"},
                                {'i', u"\u00ed\u00ec\u00ee\u00ef"},
                                {'o', u"\u00f3\u00f2\u00f4\u00f6\u00f5"},
                                {'u', u"\u00fa\u00f9\u00fb\u00fc"},
                                {'y', u"\u00fd\u00ff"},
                                {'n', u"\u00f1"}};

const char16_t* othersOf(const Letters* table, size_t n, VektWchar c) {
  for (size_t k = 0; k < n; ++k)
    if (table[k].letter == c) return table[k].others;
  return nullptr;
}

// Keeps the book's reading position however the aid ends.
struct KeepPosition {
  VektBook* b;
  VektPosition saved;
  ~KeepPosition() { b->pos = saved; }
};

// Packs an id big-endian: above 0xFFFF into all three bytes (0x012345 gives 01 23 45), otherwise
// into the first two with a zero third (0x1234 gives 12 34 00).
void idBytes(uint32_t id, uint8_t out[3]) {
  if (id > 0xFFFF) {
    out[0] = static_cast<uint8_t>(id >> 16);
    out[1] = static_cast<uint8_t>(id >> 8);
    out[2] = static_cast<uint8_t>(id);
  } else {
    out[0] = static_cast<uint8_t>(id >> 8);
    out[1] = static_cast<uint8_t>(id);
    out[2] = 0;
  }
}

// A word of the list by its id, counted, copied into out (kVektWordMax + 2).
void wordOf(VektBook* b, uint32_t id, VektWchar* out) {
  uint8_t bytes[3];
  idBytes(id, bytes);
  const VektWchar* w = Vekt_wordbyid(b, bytes);
  const unsigned n = std::min<unsigned>(w[0], kVektWordMax);
  out[0] = static_cast<VektWchar>(n);
  std::memcpy(out + 1, w + 1, n * sizeof(VektWchar));
  out[n + 1] = 0;
}

}  // namespace

// Returns the length of the word token under the cursor and copies it, counted and cut to
// kVektAidWordMax, into word. mark[0] gets the text length, and a 1 is set for each unit of the
// word. wild flags a wildcard token; code gets VEKT_E_QUOTE for a bad quote.
unsigned Vekt_wordat(VektSession* session, const VektWchar* text, int cursor, int* wild, int* code,
                     VektWchar* word, uint8_t* mark) {
  *wild = 0;
  *code = 0;
  word[0] = 0;
  unsigned len = 0;
  while (text && text[len] && len < kVektQueryMax) ++len;
  if (mark) {
    mark[0] = static_cast<uint8_t>(len);
    std::memset(mark + 1, 0, len);
  }
  // The mark is laid out before this check, so the caller can read it even when nothing is found.
  if (!text || cursor < 0 || len == 0) return 0;
  // A cursor past the end falls on the last unit: cursor 9 in a 5-unit text looks at unit 4.
  const unsigned at = std::min<unsigned>(unsigned(cursor), len - 1);
  VektWchar copy[kVektQueryMax + 1];
  std::memcpy(copy, text, len * sizeof(VektWchar));
  copy[len] = 0;
  VektWchar work[kVektQueryMax + 1] = {};
  VektLexState st;
  Vekt_lexinit(&st, copy, work, true, true);
  for (;;) {
    const int tok = Vekt_lex(session, &st);
    if (tok == VEKT_TOK_END) return 0;
    if (tok == VEKT_TOK_BADQUOTE) {
      *code = VEKT_E_QUOTE;
      return 0;
    }
    // A cursor in blanks between tokens lies in no token, so the loop runs to END and returns 0.
    if (at < st.tokStart || at >= st.tokEnd) continue;
    if (tok != VEKT_TOK_WORD && tok != VEKT_TOK_WORDX) return 0;
    const VektWchar* chars = Vekt_lexchars(&st);
    const unsigned n = std::min<unsigned>(st.tokLen, kVektAidWordMax);
    word[0] = static_cast<VektWchar>(n);
    std::memcpy(word + 1, chars, n * sizeof(VektWchar));
    word[n + 1] = 0;
    if (mark)
      for (unsigned k = st.tokStart; k < st.tokEnd && k < len; ++k) mark[1 + k] = 1;
    *wild = st.wildToken ? 1 : 0;
    return n;
  }
}

// Scores candidate b against the lowered typed word a, both counted, with d the length difference
// and e the error allowance. i and j walk a and b, while la and lb count the letters left. m
// counts matched letters, t letters matched in step, and err the errors charged.
int Vekt_similar(const VektWchar* a, const VektWchar* b, int d, int e, int* best) {
  const int na = a[0], nb = b[0];
  auto A = [&](int k) -> VektWchar { return k >= 1 && k <= na ? a[k] : 0; };
  auto B = [&](int k) -> VektWchar { return k >= 1 && k <= nb ? b[k] : 0; };
  int16_t i = 1, j = 1, la = static_cast<int16_t>(na), lb = static_cast<int16_t>(nb);
  // swapped allows one transposition. first allows one skip of two letters, and only when the
  // lengths differ by at most one.
  int16_t m = 0, t = 0, err = 0, swapped = 0, first = d <= 1 ? 1 : 0;
  enum Step { kAdvance, kTail, kFinish };
  while (la >= 1 && lb >= 1) {
    Step step = kAdvance;
    // Charging an error once e are already spent ends the walk, and err then exceeds e, so the
    // word fails below.
    auto error = [&] {
      const bool over = err >= e;
      ++err;
      return over ? kFinish : kAdvance;
    };
    // On a mismatch the shorter side decides whether a letter of a or of b counts as extra. A
    // swapped pair, a skipped letter or a replaced letter each costs one error through kTail.
    if (A(i) == B(j)) {
      ++m;
      ++t;
    } else if (la < lb) {
      if (A(i) == B(j + 1)) {
        if (swapped == 0 && la > 1 && A(i + 1) == B(j)) {
          if (la == lb || A(i + 1) != B(j + 2)) {
            swapped = 1;
            j += 1;
            lb -= 1;
          } else {
            j += 2;
            lb -= 2;
          }
          la -= 1;
          ++t;
          ++i;
          ++m;
        } else {
          j += 1;
          lb -= 1;
        }
        step = kTail;
      } else if (A(i + 1) == B(j)) {
        i += 1;
        la -= 1;
        step = kTail;
      } else if (A(i + 1) == B(j + 1)) {
        ++t;
        ++i;
        --la;
        ++j;
        --lb;
        step = kTail;
      } else if (first == 1 && lb >= 3 && A(i) == B(j + 2)) {
        first = 0;
        j = 2;
        lb -= 2;
        step = kTail;
      } else {
        step = error();
      }
    } else {
      if (A(i + 1) == B(j)) {
        if (swapped == 0 && lb > 1 && A(i) == B(j + 1)) {
          if (la == lb || A(i + 2) != B(j + 1)) {
            swapped = 1;
            i += 1;
            la -= 1;
          } else {
            i += 2;
            la -= 2;
          }
          ++j;
          ++t;
          --lb;
          ++m;
        } else {
          i += 1;
          la -= 1;
        }
        step = kTail;
      } else if (lb < 2) {
        // With at most one letter of b left, the walk ends unless the two-letter skip is unused
        // and fits.
        if (first == 0 || (la > 2 && A(i + 2) != B(j)))
          step = kFinish;
        else
          step = kTail;
      } else if (A(i) == B(j + 1)) {
        j += 1;
        lb -= 1;
        step = kTail;
      } else if (A(i + 1) == B(j + 1)) {
        ++t;
        ++i;
        --la;
        ++j;
        --lb;
        step = kTail;
      } else if (first == 1 && A(i + 2) == B(j)) {
        first = 0;
        i = 2;
        la -= 2;
        step = kTail;
      } else {
        step = error();
      }
    }
    if (step == kTail) {
      ++m;
      step = error();
    }
    if (step == kFinish) break;
    ++i;
    --la;
    ++j;
    --lb;
  }
  // A candidate must keep to the error allowance and match at least half its own letters, rounded
  // up: 3 of a 5-letter candidate.
  if (err > e || m < (nb + 1) / 2) return 0;
  // Worked case, 'form' typed against 'from' (d 0, e 2): the swap branch takes the crossed pair
  // and kTail charges one error. That leaves m 4, t 3, err 1, so v = 8 - 1 = 7. The score is 256*7
  // + 6 = 1798, plus 128 below for the equal last letter: 1926.
  const int v = 2 * m - (3 * d / 2 + err);
  if (v < 0) return 0;
  int score = 256 * v + 2 * t;
  if (na > 0 && nb > 0 && a[na] == b[nb]) score += 128;
  // Scores more than 1792 below the best so far are dropped. A word scored before a better one was
  // seen may already have passed.
  if (score <= *best - 1792) return 0;
  *best = std::max(*best, score);
  return score;
}

// Gives 1 when both words begin with a capital, 2 when both second letters are capitals too, else
// 0. A letter is a capital when upper-casing leaves it and lower-casing changes it.
int Vekt_capsbonus(VektSession* session, const VektWchar* candidate, const VektWchar* word) {
  uint16_t code = 0;
  auto upper = [&](const VektWchar* w, unsigned k) {
    return w[0] >= k && Vekt_charupper(session, w[k], &code) == w[k] &&
           Vekt_charlower(session, w[k], &code) != w[k];
  };
  if (!upper(candidate, 1) || !upper(word, 1)) return 0;
  return upper(candidate, 2) && upper(word, 2) ? 2 : 1;
}

int Vekt_similarwords(VektSession* session, VektBook* b, const VektWchar* text, int cursor, unsigned mode,
                      bool library, uint16_t* count, uint8_t* mark) {
  const KeepPosition keep{b, b->pos};
  VektWchar typed[kVektAidWordMax + 2];
  int wild = 0, code = 0;
  const unsigned n = Vekt_wordat(session, text, cursor, &wild, &code, typed, mark);
  if (code) return code;
  if (n == 0 || wild) return 0;
  VektWchar a[kVektAidWordMax + 2];
  std::memcpy(a, typed, sizeof a);
  Vekt_lowerz(session, a + 1);
  // Both bounds come from the typed length n, not the candidate's.
  const int dMax = allowance(kLengthSteps, n), eMax = allowance(kErrorSteps, n);

  // First letters: the word's (its base letter when accented), then the
  // letters often written in its place.
  VektWchar firsts[4] = {a[1], 0, 0, 0};
  // An accented first letter is replaced by its base, so the scans cover the base and all its
  // accented forms.
  for (const Letters& l : kAccents)
    for (const char16_t* p = l.others; *p; ++p)
      if (*p == a[1]) firsts[0] = l.letter;
  unsigned nf = 1;
  if (const char16_t* o = othersOf(kFirstLetters, std::size(kFirstLetters), firsts[0]))
    for (; *o && nf < 4; ++o) firsts[nf++] = *o;

  Vekt_candinit(session, b, 'S', true);
  VektTempSearch t;
  Vekt_newsrch(session, &t.s, b->frame);
  VektSearch* s = t.s;
  s->prefixMode = 1;
  int best = 0;
  VektWchar w[kVektWordMax + 2], variant[kVektWordMax + 2];
  // First letters are tried in order until best/512 reaches three quarters of n. For 'form'
  // scoring 1926, 1926/512 = 3 = 3*4/4, so no later first letter is tried.
  for (unsigned f = 0; f < nf && best / 512 < int(3 * n) / 4; ++f) {
    VektWchar letters[8] = {firsts[f]};
    unsigned nl = 1;
    // Only accented forms below 0xFF are added, at most eight letters in all.
    if (const char16_t* acc = othersOf(kAccents, std::size(kAccents), firsts[f]))
      for (; *acc && nl < 8; ++acc)
        if (*acc < 0xFF) letters[nl++] = *acc;
    for (unsigned l = 0; l < nl; ++l) {
      const VektWchar pattern[3] = {1, letters[l], 0};
      VektScan scan;
      VektWordRef ref;
      s->scanOn = 0;
      int r = Vekt_wordscan(b, s, pattern, &ref, true, &scan);
      for (;;) {
        // r 0 means a word was found. Otherwise the scan goes on only if the call left scanOn set,
        // and scanOn is cleared before each call.
        if (r == 0) {
          wordOf(b, ref.first, w);
          const int d = std::abs(int(n) - int(w[0]));
          int score = 0;
          if (d <= dMax && (score = Vekt_similar(a, w, d, eMax, &best)) > 0) {
            Vekt_candadd(b, w + 1, w[0], static_cast<uint16_t>(std::min(score, 0xFFFF)), 'S');
            // In mode 1 the other words of the entry (the ids after ref.first) are also added.
            // Each gets the base score plus the capitals bonus, measured against the word as
            // typed, not lowered.
            if (mode == 1)
              for (uint32_t k = 1; k < ref.count; ++k) {
                wordOf(b, ref.first + k, variant);
                const int bonus = Vekt_capsbonus(session, variant, typed);
                Vekt_candadd(b, variant + 1, variant[0],
                             static_cast<uint16_t>(std::min(score + bonus, 0xFFFF)), 'S');
              }
          }
        } else if (!s->scanOn) {
          break;
        }
        s->scanOn = 0;
        r = Vekt_wordscan(b, s, nullptr, &ref, true, &scan);
      }
    }
  }
  s->prefixMode = 0;
  // kept is added to the caller's count. Without library the candidates are filtered by mode
  // against the best score and rewound; with it every added candidate counts.
  unsigned kept = b->cand->added;
  if (!library) {
    kept = Vekt_candfilter(session, b, static_cast<uint8_t>(mode), 1,
                           static_cast<uint16_t>(std::min(best, 0xFFFF)));
    Vekt_candrewind(b);
  }
  *count = static_cast<uint16_t>(*count + kept);
  return 0;
}

const VektWchar* Vekt_synfirst(VektSession* session, VektBook* b, const VektWchar* word, VektSynList* list) {
  // The word itself becomes the first entry, and the page is reset so nothing from an earlier word
  // follows it.
  list->page.clear();
  list->at = 0;
  const unsigned n = std::min<unsigned>(word[0], kVektWordMax);
  list->entry[0] = static_cast<VektWchar>(n);
  std::memcpy(list->entry + 1, word + 1, n * sizeof(VektWchar));
  list->entry[n + 1] = 0;
  // Without a loaded lexicon the page stays empty, and Vekt_synnext returns nullptr at once.
  if (Vekt_lexload(session, b) == 0) {
    // The page is zeroed, so a zero count ends the entries written.
    list->page.assign(kVektPageSize / sizeof(VektWchar), 0);
    VektWchar copy[kVektAidWordMax + 2];
    Vekt_synonyms(session, b, word, list->page.data(), list->page.size(), copy);
  }
  return list->entry;
}

const VektWchar* Vekt_synnext(VektSynList* list) {
  std::vector<VektWchar>& page = list->page;
  // Counted entries lie back to back; a zero count or the page end ends the list.
  while (list->at < page.size() && page[list->at] != 0) {
    const unsigned len = page[list->at];
    // An entry whose count runs past the page stops the walk instead of being read.
    if (list->at + 1 + len > page.size()) break;
    const size_t from = list->at + 1;
    list->at += 1 + len;
    // Over-long entries are skipped, and the walk is already past them.
    if (len > kVektWordMax) continue;
    list->entry[0] = static_cast<VektWchar>(len);
    std::memcpy(list->entry + 1, &page[from], len * sizeof(VektWchar));
    list->entry[len + 1] = 0;
    return list->entry;
  }
  // The page is released and at reset, so later calls keep returning nullptr.
  page.clear();
  page.shrink_to_fit();
  list->at = 0;
  return nullptr;
}

int Vekt_synonymwords(VektSession* session, VektBook* b, const VektWchar* text, int cursor, uint16_t* count,
                      uint8_t* mark) {
  *count = 0;
  VektWchar word[kVektAidWordMax + 2];
  int wild = 0, code = 0;
  const unsigned n = Vekt_wordat(session, text, cursor, &wild, &code, word, mark);
  if (code) return code;
  if (n == 0 || wild) return 0;
  const KeepPosition keep{b, b->pos};
  Vekt_lowerz(session, word + 1);
  Vekt_candinit(session, b, 'S', true);
  // Only single words are offered: no blank, no hyphen.
  auto ok = [](const VektWchar* w) {
    for (unsigned k = 1; k <= w[0]; ++k)
      if (w[k] == ' ' || w[k] == '-') return false;
    return true;
  };
  unsigned added = 0;
  VektSynList list;
  // Vekt_synfirst yields the typed word first, so it is offered too if it passes ok.
  for (const VektWchar* w = Vekt_synfirst(session, b, word, &list); w; w = Vekt_synnext(&list))
    if (ok(w)) added += unsigned(Vekt_candadd(b, w + 1, w[0], 1, 'S'));
  Vekt_candrewind(b);
  *count = static_cast<uint16_t>(added);
  return 0;
}

// ---- Entry points -------------------------------------------------------------------

namespace {

// Runs an aid under the book's frame and copies its candidates out.
template <class Body>
int aidEntry(VektBook* book, const char* name, uint16_t* count, VektWchar* list, size_t listUnits,
             Body&& body) {
  // The outputs are cleared first, so a failing aid leaves an empty count and list.
  if (count) *count = 0;
  if (list && listUnits) list[0] = 0;
  if (Vekt_chkbook(book) != 0) return VEKT_E_NOSESSION;
  const int r = Vekt_framed(book->frame, name, [&] {
    uint16_t found = 0;
    if (const int code = body(&found)) return code;
    // found is the aid's candidate count; the caller's count gets what fitted into listUnits.
    const unsigned copied = Vekt_candcopy(book, list, listUnits, found);
    if (count) *count = static_cast<uint16_t>(copied);
    return 0;
  });
  // Negative codes from the frame are returned as positive.
  return r < 0 ? -r : r;
}

}  // namespace

// Runs with library false, so the candidates are filtered by mode before copying.
int Vekt_Splaid(VektBook* book, const VektWchar* text, int16_t cursor, uint16_t mode, uint16_t* count,
                VektWchar* list, uint32_t listUnits, uint8_t* mark) {
  return aidEntry(book, "Vekt_Splaid", count, list, listUnits, [&](uint16_t* found) {
    return Vekt_similarwords(book->h.session, book, text, cursor, mode, false, found, mark);
  });
}

int Vekt_Synaid(VektBook* book, const VektWchar* text, int16_t cursor, uint16_t* count, VektWchar* list,
                uint32_t listUnits, uint8_t* mark) {
  return aidEntry(book, "Vekt_Synaid", count, list, listUnits, [&](uint16_t* found) {
    return Vekt_synonymwords(book->h.session, book, text, cursor, found, mark);
  });
}
