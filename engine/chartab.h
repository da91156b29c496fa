// chartab.h - the session's character-table file and code-page conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session.h"

// Handle of the open character-table file; lives in a handle page of the pool.
struct VektTableFile {
  VektHandle h;                 // must stay first
  uint64_t fileSize = 0;
  uint16_t direct[1498] = {};   // direct page-map slots
};

bool Vekt_isdbcs(int codePage);     // double-byte session code page
bool Vekt_isshifted(int codePage);  // SO/SI shifted double-byte code page

// Sets the session's code page and substitution character, builds the table
// file's name from the pattern and opens it. Returns 0 or a code (12105, pool).
uint16_t Vekt_tabpath(VektSession* s, int codePage, const char* pattern);
// Closes the table file (drains the FIFO, frees its pages). 0 or 12104.
uint16_t Vekt_tabclose(VektSession* s);

// Code page to wide text into out (room for outUnits units, terminator
// included; the output is always terminated). Returns 0 or a code.
uint16_t Vekt_cp2uni(VektSession* s, VektWchar* out, size_t outUnits, const char* in);
