// libaids.cpp - the spelling aid over a library index and the synonyms of a
// language without a book.
#include <cstdlib>
#include <cstring>

#include "library/libindex.h"
#include "search/candarea.h"
#include "search/spellaid.h"
#include "storage/handles.h"
#include "storage/wordlist.h"
#include "text/lexicon.h"

namespace {

// Only a non-null session that is registered live as a Session and carries the session mark
// passes, and both entry points check this before touching the session.
bool liveSession(const VektSession* s) {
  return s && Vekt_islive(VektKind::Session, s) && s->mark == kVektSessionMark;
}

// Clears the outputs first, so every early return leaves a zero count and an empty list; a null
// count or list, or a list of zero units, is skipped.
void clearOut(uint16_t* count, VektWchar* list, uint32_t listUnits) {
  if (count) *count = 0;
  if (list && listUnits) list[0] = 0;
}

}  // namespace

int Vekt_Libsplaid(VektSession* session, const VektWchar* text, int16_t cursor, VektLibrary* library,
                   uint16_t* count, VektWchar* list, uint32_t listUnits, uint8_t* mark) {
  clearOut(count, list, listUnits);
  if (!liveSession(session)) return VEKT_E_SESSION;
  // With no library or no index, li is null, and the check is made inside the frame so it returns
  // VEKT_E_LIBBOOK just as a failed open does.
  VektLibIndex* li = library && library->indexCount ? library->index : nullptr;
  // The frame is set before anything can raise.
  VektFrame frame;
  const int r = Vekt_framed(frame, "Vekt_Libsearch", [&]() -> int {
    if (!li) return VEKT_E_LIBBOOK;
    VektBook* index = nullptr;
    try {
      if (Vekt_openbki(session, li->path, &index, 1, frame) != 0) return VEKT_E_LIBBOOK;
    } catch (const VektRaised&) {
      return VEKT_E_LIBBOOK;
    }
    // The guard closes the index book on every exit from the lambda, raises included, and swallows
    // a raise from the close itself so none escapes while unwinding.
    struct Close {
      VektBook* b;
      ~Close() {
        try {
          Vekt_bookclose(b);
        } catch (const VektRaised&) {
        }
      }
    } close{index};
    // A lexicon that fails to load only marks the index's status, and the spelling aid still runs.
    if (Vekt_lexload(session, index) != 0) li->status = VEKT_E_LIBLEX;
    // One bit per document plus one spare byte: 20 documents give 20/8+1 = 3 bytes, copied from
    // the selection or, without one, all set.
    const unsigned bytes = index->docCount / 8u + 1;
    if (li->selection)
      std::memcpy(index->docBitmap, li->selection, bytes);
    else
      std::memset(index->docBitmap, 0xFF, bytes);
    uint16_t found = 0;
    if (const int code = Vekt_similarwords(session, index, text, cursor, 3, true, &found, mark)) return code;
    const unsigned copied = Vekt_candcopy(index, list, listUnits, found);
    if (count) *count = static_cast<uint16_t>(copied);
    return 0;
  });
  // A negative framed result is negated, so callers always get a non-negative code.
  return r < 0 ? -r : r;
}

int Vekt_Libsyn(VektSession* session, const VektWchar* text, int16_t cursor, uint16_t language,
                uint16_t* count, VektWchar* list, uint32_t listUnits, uint8_t* mark) {
  clearOut(count, list, listUnits);
  if (!liveSession(session)) return VEKT_E_SESSION;
  // The language number names a row of the language table.
  if (language >= kVektLanguages) return VEKT_E_LIBLEX;
  VektFrame frame;
  const int r = Vekt_framed(frame, "Vekt_Libsyn", [&]() -> int {
    // A bare book: no file, one document, the lexicon of the language.
    const VektBareBook bare = Vekt_barebook(session, frame);
    VektBook* b = bare.get();
    // The handle's direct page map is pointed at the book's own slot array.
    b->h.mapDirectCount = kVektBookMapSlots;
    b->h.mapDirect = b->mapSlots;
    b->docCount = 1;
    b->pos.topic = 0xFFFF;
    Vekt_setcodetab(b, 1, session->codePage);
    b->encoding = 1;
    // The language number was range-checked above, so it indexes a valid row.
    b->lexName = Vekt_langword(static_cast<uint8_t>(language));
    b->language = static_cast<uint8_t>(language);
    uint16_t found = 0;
    if (const int code = Vekt_synonymwords(session, b, text, cursor, &found, mark)) return code;
    const unsigned copied = Vekt_candcopy(b, list, listUnits, found);
    if (count) *count = static_cast<uint16_t>(copied);
    return 0;
  });
  return r < 0 ? -r : r;
}
