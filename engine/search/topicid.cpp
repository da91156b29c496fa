// topicid.cpp - topics by id (Vekt_Settpcid, Vekt_Gettpcid) and tag lines
// found through the word index.
#include "search/topicid.h"

#include <cstdlib>
#include <memory>

#include "search/postings.h"
#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/frame.h"
#include "storage/occlists.h"
#include "storage/offsets.h"
#include "storage/position.h"
#include "storage/wordlist.h"
#include "text/lines.h"

namespace {

// The id's first 60 characters, 0-terminated, in a buffer of our own.
struct IdText {
  VektWchar text[kVektIdMax + 1] = {};
  unsigned length = 0;
  explicit IdText(const VektWchar* id) {
    while (id && length < kVektIdMax && id[length]) {
      text[length] = id[length];
      ++length;
    }
    text[length] = 0;
  }
};

// Case-blind comparison of a wide id with an ASCII word.
bool sameWord(VektBook* b, const IdText& id, const char* word) {
  unsigned i = 0;
  for (; word[i]; ++i)
    if (i >= id.length || Vekt_wllower(b, id.text[i]) != VektWchar(word[i])) return false;
  return i == id.length;
}

// Tests the current topic for a line "S" + letter + id whose rest is empty,
// from the position on. The prefix test alone would take "SH1.20" for the
// id "1.2"; such a line is passed over and the search goes on behind it.
bool wholeTagLine(VektBook* b, VektSearch* s, const VektWchar* key, bool onwards) {
  VektWchar rest[kVektLineUnits];
  while (Vekt_prfxline(b, s, key, rest, onwards) == 0)
    if (rest[0] == 0) return true;
  return false;
}

// Rewinds to a topic and tests it; the topic must exist.
bool topicHasTag(VektBook* b, VektSearch* s, unsigned topic, const VektWchar* key, bool onwards) {
  if (Vekt_settopic(b, topic) != 0) return false;
  return wholeTagLine(b, s, key, onwards);
}

// Version 3: the topics of the tag word's occurrences, up to the last
// offset of the title range (headings) or of the text range (other tags).
bool findByOccurrences(VektBook* b, VektSearch* s, uint32_t id, bool heading, const VektWchar* key,
                       bool onwards) {
  VektOccCursor c{};
  Vekt_putwid(c.id, id);
  uint32_t length = 0;
  if (Vekt_occlocate(b, &c, &length) != 0) return false;
  uint8_t stats[kVektGroupEntry];
  Vekt_dirstats(b, stats);
  const uint32_t limit = Vekt_getu32(stats + (heading ? kVektGroupEnd3 : kVektGroupEnd8));
  unsigned tested = 0;
  for (Vekt_occnext(b, &c); c.position != kVektOccEnd && c.position <= limit; Vekt_occnext(b, &c)) {
    uint8_t range = 0;
    if (Vekt_offclass(b, c.position, &range) != 0) break;  // past the book's offsets
    const int32_t r = Vekt_offrec(b, s, c.position);
    if (r <= 0) continue;
    const unsigned t = Vekt_rectopic(b, unsigned(r));
    if (t == 0 || t == tested) continue;
    tested = t;
    if (topicHasTag(b, s, t, key, onwards)) return true;
  }
  return false;
}

}  // namespace

int Vekt_findtag(VektBook* b, VektSearch* s, VektWchar letter, const VektWchar* id, bool onwards) {
  VektSession* session = b->h.session;
  const IdText cut(id);
  const bool heading = letter == 'H' || letter == 'h';

  // Key of the line test: "S" + letter + id.
  VektWchar key[2 + kVektIdMax + 1];
  key[0] = 'S';
  key[1] = letter;
  for (unsigned i = 0; i <= cut.length; ++i) key[2 + i] = cut.text[i];

  // The tag word as the word list holds it, lower case and counted. A
  // version 3 heading word carries a '.' after "SH", which rendering drops.
  VektWchar word[1 + 3 + kVektIdMax];
  unsigned n = 0;
  word[++n] = 'S';
  word[++n] = letter;
  if (heading && b->version == 3) word[++n] = '.';
  for (unsigned i = 0; i < cut.length; ++i) word[++n] = cut.text[i];
  for (unsigned i = 1; i <= n; ++i) word[i] = Vekt_wllower(b, word[i]);
  word[0] = static_cast<VektWchar>(n);
  VektWordRef ref;
  if (Vekt_wordfind(b, word, &ref) != 0) return 1;

  const VektPosition saved = b->pos;
  auto notFound = [&] {
    b->pos = saved;
    return 1;
  };

  if (b->version == 3) return findByOccurrences(b, s, ref.first, heading, key, onwards) ? 0 : notFound();

  bool walkTopics = false;
  std::unique_ptr<uint8_t, FreeDeleter> map;
  if (!walkTopics) {
    map.reset(static_cast<uint8_t*>(Vekt_alloc(session, b->frame, b->recMapBytes)));
    uint32_t posted = 0;
    if (ref.first <= 0xFFFF) posted = Vekt_postings(session, b, static_cast<uint16_t>(ref.first), map.get());
    if (posted == 0) walkTopics = true;
  }

  if (walkTopics) {
    if (!heading) return notFound();
    for (unsigned t = 1; t <= b->topicCount; ++t)
      if (topicHasTag(b, s, t, key, onwards)) return 0;
    return notFound();
  }

  // Records that hold the tag word, in book order; each topic is tested once.
  unsigned tested = 0;
  const uint8_t* bits = map.get();
  for (unsigned byte = 0; byte < b->recMapBytes; ++byte) {
    if (bits[byte] == 0) continue;
    for (unsigned r = byte * 8; r < byte * 8 + 8; ++r) {
      if (r == 0 || r > b->recordCount || !bitOf(bits, r)) continue;
      const unsigned t = Vekt_rectopic(b, r);
      if (t == 0 || t == tested) continue;
      tested = t;
      if (topicHasTag(b, s, t, key, onwards)) return 0;
    }
  }
  return notFound();
}

int Vekt_topicbyid(VektBook* b, VektSearch* s, const VektWchar* id) {
  const IdText cut(id);
  if (cut.length == 0) return 1;
  unsigned topic;
  if (sameWord(b, cut, "header")) {
    topic = 0;
  } else if (sameWord(b, cut, "first")) {
    topic = 1;
  } else if (sameWord(b, cut, "last")) {
    topic = b->topicCount;
  } else {
    if (Vekt_findtag(b, s, 'H', cut.text, false) != 0) return 1;
    topic = b->pos.topic;
  }
  return Vekt_settopic(b, topic) == 0 ? 0 : 1;
}

int Vekt_topicid(VektBook* b, VektWchar* out) {
  out[0] = 0;
  if (b->pos.topic == 0) {
    const char* name = "header";
    unsigned i = 0;
    for (; name[i]; ++i) out[i] = VektWchar(name[i]);
    out[i] = 0;
    Vekt_upperz(b->h.session, out);
    return 0;
  }
  const VektPosition saved = b->pos;
  static const VektWchar kKey[] = {'S', 'H', 0};
  const int r = Vekt_ctlvalue(b, nullptr, kKey, out);
  b->pos = saved;
  return r;
}

int Vekt_Settpcid(VektBook* book, const VektWchar* id) {
  return Vekt_framed(book->frame, "Vekt_Settpcid", [&] {
    // The lookups run under a search object of their own.
    VektSearch* s = nullptr;
    Vekt_newsrch(book->h.session, &s, book->frame);
    Vekt_srchbook(s, book);
    struct Drop {
      VektSearch* s;
      ~Drop() { Vekt_freesrch(s); }
    } drop{s};
    return Vekt_topicbyid(book, s, id);
  });
}

int Vekt_Gettpcid(VektBook* book, VektWchar* out) {
  return Vekt_framed(book->frame, "Vekt_Gettpcid", [&] { return Vekt_topicid(book, out); });
}
