// libtitle.cpp - the library search's title bonus: query words in a book's
// title and short title lift its region result.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/libsearch.h"
#include "query/termids.h"
#include "search/phrase.h"
#include "search/ranking.h"
#include "storage/chartab.h"
#include "storage/position.h"
#include "text/lines.h"

namespace {

constexpr unsigned kTitleBonus = 32;
constexpr uint16_t kWordBreak = 0x08 | 0x10 | 0x20;  // character types that end a word

bool wantedId(const VektSearch* s, uint32_t id) {
  if (!id || !s->ids) return false;
  uint8_t key[3];
  Vekt_idbytes(id, key);
  for (unsigned e = 0; e < s->idCount; ++e)
    if (s->ids[e].wanted == 1 && std::memcmp(s->ids[e].id, key, 3) == 0) return true;
  return false;
}

// Matches the decoded title line against the current term: whether one of
// its comma groups is complete on the line. The search's phrase, gains and
// groups with hits come back as they were, so that the title (a control line
// of topic 0) counts for no topic.
bool titleMatches(VektSession* session, VektBook* b, VektSearch* s) {
  const VektPhraseState phrase = s->phrase;
  uint16_t gain[sizeof s->gain / sizeof s->gain[0]];
  std::copy(std::begin(s->gain), std::end(s->gain), gain);
  uint8_t groupsHit[sizeof s->groupsHit];
  std::memcpy(groupsHit, s->groupsHit, sizeof groupsHit);
  s->phrase.lineClass = 0;
  std::memset(s->groupsHit, 0, sizeof s->groupsHit);
  b->pos.hitTokens = 0;
  b->pos.lineMatched = 0;
  Vekt_markhits(b, s);
  Vekt_matchline(session, b, s);
  bool matched = false;
  for (const uint8_t bits : s->groupsHit) matched = matched || bits != 0;
  s->phrase = phrase;
  std::copy(std::begin(gain), std::end(gain), std::begin(s->gain));
  std::memcpy(s->groupsHit, groupsHit, sizeof groupsHit);
  return matched;
}

// Bit length with L(0) = 0.
unsigned bitlen0(uint32_t x) { return x == 0 ? 0 : Vekt_bitlen(x); }

}  // namespace

int Vekt_libtitlewords(VektSession* session, VektBook* b, const VektSearch* s, const VektWchar* text) {
  const size_t bytes = Vekt_cpbytes(session->codePage, kVektLineUnits);
  std::vector<char> narrow(bytes);
  VektWchar piece[kVektLineUnits];
  unsigned i = 0;
  while (text[i]) {
    unsigned n = 0;
    for (; text[i] && n < kVektLineUnits - 1; ++i) {
      uint16_t code = 0;
      if (Vekt_chartype(session, text[i], &code) & kWordBreak) break;
      piece[n++] = text[i];
    }
    if (text[i]) ++i;  // the break character (or a piece cut at the line's length)
    if (n == 0) continue;
    piece[n] = 0;
    if (Vekt_uni2cp(session, narrow.data(), narrow.size(), piece) != 0) continue;
    if (wantedId(s, Vekt_wordid(b, narrow.data()))) return 1;
  }
  return 0;
}

void Vekt_libtitle(VektSession* session, VektBook* b, VektLibCtx* ctx) {
  VektSearch* s = ctx->search;
  static const VektWchar kTitle[] = {'C', 'T', 'I', 'T', 'L', 'E', '=', 0};
  static const VektWchar kShortTitle[] = {'C', 'S', 'T', 'I', 'T', 'L', 'E', '=', 0};
  VektWchar value[kVektLineUnits];
  for (const VektWchar* key : {kTitle, kShortTitle}) {
    Vekt_settopic(b, 0);
    // The value's line is left decoded in the book's tokens (up to 254).
    if (Vekt_ctlvalue(b, s, key, value) != 0) continue;
    if (!Vekt_libtitlewords(session, b, s, value)) continue;
    if (titleMatches(session, b, s))
      s->region = static_cast<uint16_t>(std::min<unsigned>(s->region + kTitleBonus, 0xFFFF));
  }
}

void Vekt_libtitlescale(VektSearch* s, unsigned records) {
  const int df = s->termWords && s->termWordCount ? std::max<int>(s->termWords[0].df, 0) : 0;
  const int lr = static_cast<int>(bitlen0(records));
  const int ld = static_cast<int>(bitlen0(static_cast<uint32_t>(df)));
  const int64_t v = int64_t(16 - (lr - ld + 1)) * (17 - lr) * s->region / 10;
  s->region = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}
