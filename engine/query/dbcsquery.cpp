// dbcsquery.cpp - double-byte queries: runs of double-byte letters are set off
// by blanks and compound words of the book are split into their parts.
#include <cstring>
#include <vector>

#include "query/lexer.h"
#include "query/parser.h"
#include "storage/book.h"
#include "storage/bytes.h"
#include "storage/wordlist.h"

namespace {

// Upper bound on the parts one compound may split into; append in compsplitAt raises VEKT_E_QWORDS
// before a part beyond it would be written.
constexpr unsigned kMaxParts = 10;
// A compound of at most 10 parts nests at most 9 levels; deeper means the
// table refers to itself.
constexpr unsigned kMaxDepth = 10;

// A double-byte letter is any character whose lexer type has bit 0x20, except U+3000, which never
// starts or extends a run.
bool isDbcsLetter(VektSession* s, VektWchar c) { return c != 0x3000 && (Vekt_lextype(s, c) & 0x20) != 0; }

// Characters a double-byte run may touch without a blank between them.
bool keepsAttached(VektSession* s, VektWchar c) {
  return c == u'*' || c == u'?' || c == 0xFF0A || c == 0xFF1F || (Vekt_lextype(s, c) & 0x08) != 0;
}

// Recursive split of one word id: returns 1 when id is no compound (the caller then appends id
// itself), else appends the leaves of both halves, first before second, and returns 0. Example: A
// = (B, C), B = (D, E), C plain gives parts D, E, C.
int compsplitAt(VektSession* session, VektBook* book, VektSearch* search, uint16_t id,
                uint16_t parts[kMaxParts], unsigned* count, unsigned depth) {
  if (depth > kMaxDepth) Vekt_raise(session, VEKT_E_QWORDS, book->frame);
  uint16_t first = 0, second = 0;
  if (!Vekt_compfind(session, book, search, id, &first, &second)) return 1;
  auto append = [&](uint16_t part) {
    if (*count >= kMaxParts) Vekt_raise(session, VEKT_E_QWORDS, book->frame);
    parts[(*count)++] = part;
  };
  // A half that is itself a compound has already appended its own leaves in the recursive call;
  // only a plain half is appended here.
  if (compsplitAt(session, book, search, first, parts, count, depth + 1) == 1) append(first);
  if (compsplitAt(session, book, search, second, parts, count, depth + 1) == 1) append(second);
  return 0;
}

}  // namespace

// Searches the book's chain of compound pages for an entry whose id matches, giving its two halves
// and 1; 0 when the chain ends or reaches a page with no entries.
int Vekt_compfind(VektSession* session, VektBook* book, VektSearch*, uint16_t id, uint16_t* first,
                  uint16_t* second) {
  unsigned page = book->compoundPage;
  // A chain visits each page of the book at most once.
  for (unsigned visited = 0; page != 0; ++visited) {
    // Counting visits bounds the walk by the book's page count, so a link cycle raises
    // VEKT_E_CHAIN instead of looping.
    if (visited >= book->h.pageCount) Vekt_raise(session, VEKT_E_CHAIN, book->frame);
    VektPageHold held = Vekt_holdpage(session, &book->h, page, book->frame);
    const uint8_t* p = held.data();
    const unsigned count = Vekt_getu16(p + kVektPartCount);
    // An empty page ends the search as not found, whatever it links to.
    if (count == 0) return 0;
    // A count whose entries would run past the page is refused before any entry is read.
    if (kVektPartEntries + count * kVektCompoundEntry > kVektPageSize)
      Vekt_raise(session, VEKT_E_CHAIN, book->frame);
    for (unsigned i = 0; i < count; ++i) {
      const uint8_t* e = p + kVektPartEntries + i * kVektCompoundEntry;
      if (Vekt_getu16(e) == id) {
        *first = Vekt_getu16(e + kVektCompoundFirst);
        *second = Vekt_getu16(e + kVektCompoundSecond);
        return 1;
      }
    }
    page = Vekt_getu16(p + kVektPartNext);
  }
  return 0;
}

int Vekt_compsplit(VektSession* session, VektBook* book, VektSearch* search, uint16_t id, uint16_t parts[10],
                   unsigned* count) {
  // Entry point at depth 0; parts are appended at *count, so the caller sets it first
  // (Vekt_dbcssplit starts it at 0).
  return compsplitAt(session, book, search, id, parts, count, 0);
}

int Vekt_dbcssplit(VektSession* session, VektBook* book, VektSearch* search, const VektWchar* run,
                   unsigned length, std::vector<VektWchar>& out) {
  // Empty runs and runs longer than a word are left as they are.
  if (length == 0 || length > kVektWordMax) return 0;
  VektWchar word[1 + kVektWordMax];
  // The word is passed counted: its length in the first unit, then the characters.
  word[0] = static_cast<VektWchar>(length);
  std::memcpy(word + 1, run, length * sizeof(VektWchar));
  VektWordRef ref;
  // Only an exact hit whose id fits the 16 bits of the compound table is split.
  if (Vekt_wordfind(book, word, &ref) != 0 || ref.exact == 0 || ref.exact > 0xFFFF) return 0;
  uint16_t parts[kMaxParts];
  unsigned count = 0;
  // A nonzero result means the word is no compound, so the run stays unchanged.
  if (Vekt_compsplit(session, book, search, static_cast<uint16_t>(ref.exact), parts, &count) != 0 ||
      count == 0)
    return 0;
  out.clear();
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t id[3] = {static_cast<uint8_t>(parts[i] >> 8), static_cast<uint8_t>(parts[i]), 0};
    const VektWchar* text = Vekt_wordbyid(book, id);  // counted
    // Parts are joined by one blank each; Vekt_wordbyid gives counted text, hence text[0] as the
    // length.
    if (i) out.push_back(u' ');
    out.insert(out.end(), text + 1, text + 1 + text[0]);
  }
  return 1;
}

int Vekt_dbcsquery(VektSession* session, VektBook* book, VektSearch* search, int flag) {
  // Cleared on every call; set only when flag is nonzero and at least one run was replaced.
  search->split = 0;
  const VektWchar* q = search->query;
  std::vector<VektWchar> out;
  std::vector<VektWchar> parts;
  size_t runStart = 0;
  bool inRun = false;
  // The run sits at out[runStart..]; on a successful split it is cut off and the blank-separated
  // parts take its place.
  auto finishRun = [&] {
    if (Vekt_dbcssplit(session, book, search, out.data() + runStart, unsigned(out.size() - runStart),
                       parts)) {
      out.resize(runStart);
      out.insert(out.end(), parts.begin(), parts.end());
      if (flag) search->split = 1;
    }
    inRun = false;
  };
  for (size_t i = 0; q[i]; ++i) {
    const VektWchar c = q[i];
    if (isDbcsLetter(session, c)) {
      if (!inRun) {
        // A blank sets the run off from what precedes it unless that character may touch it, so
        // "*" directly before a run stays attached.
        if (i > 0 && !keepsAttached(session, q[i - 1])) out.push_back(u' ');
        runStart = out.size();
        inRun = true;
      }
      out.push_back(c);
      continue;
    }
    if (inRun) {
      finishRun();
      // The same rule after the run: a compound R split into P and Q followed by "*" becomes "P
      // Q*".
      if (!keepsAttached(session, c)) out.push_back(u' ');
    }
    out.push_back(c);
  }
  if (inRun) finishRun();

  // The query field keeps 255 units, and one more so that the parser still
  // sees an over-long text as too long.
  const size_t keep = out.size() > kVektQueryMax ? kVektQueryMax + 1 : out.size();
  std::memcpy(search->query, out.data(), keep * sizeof(VektWchar));
  search->query[keep] = 0;
  // The text is stored even when too long, so the caller gets both the cut text and VEKT_E_QLONG.
  return out.size() > kVektQueryMax ? VEKT_E_QLONG : 0;
}
