/*
 * Prints error lines, turns a code into a thrown negative value for Vekt_framed to return, and
 * hands out zeroed blocks that raise when allocation fails.
 */
#include "storage/frame.h"

#include <cstdio>
#include <cstdlib>

int Vekt_errprint(VektSession*, int value, const char* name) {
  std::fprintf(stderr, "VEKT Error: %s : %i", name ? name : "", value);
  std::fflush(stderr);
  return -1;
}

void Vekt_raise(VektSession* session, unsigned code, const VektFrame& frame) {
  // Code 1013 becomes -1013, the value the entry point returns.
  const int value = -static_cast<int>(code);
  Vekt_errprint(session, value, frame.name);
  throw VektRaised{value};
}

void* Vekt_alloc(VektSession* session, const VektFrame& frame, size_t size) {
  // A zero size asks for one byte, so a null result can only mean memory is exhausted.
  void* block = std::calloc(1, size ? size : 1);
  if (!block) Vekt_raise(session, VEKT_E_NOMEM, frame);
  return block;
}
