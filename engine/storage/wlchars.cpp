// wlchars.cpp - the character services the word list needs: one character's
// case through the session's tables, and the host byte under which a
// host-encoded book stores a character.
#include "storage/chartab.h"
#include "storage/wordlist.h"

uint8_t Vekt_wlhostchr(const VektBook* b, VektWchar c) { return Vekt_unihostchr(b->encoding, c); }

VektWchar Vekt_wllower(VektBook* b, VektWchar c) {
  uint16_t code = 0;
  const VektWchar r = Vekt_charlower(b->h.session, c, &code);
  if (code) Vekt_raise(b->h.session, code, b->frame);
  return r;
}

VektWchar Vekt_wlupper(VektBook* b, VektWchar c) {
  uint16_t code = 0;
  const VektWchar r = Vekt_charupper(b->h.session, c, &code);
  if (code) Vekt_raise(b->h.session, code, b->frame);
  return r;
}
