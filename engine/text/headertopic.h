// headertopic.h - reading the book's header topic at open.
#pragma once

#include "storage/book.h"
#include "storage/frame.h"

// Reads topic 0: the lexicon name from its first line (which must start with
// 'L': 12002 otherwise, and for a name that is not 0 to 19 letters and
// digits), then the descriptive control lines into the book's value store and
// VektBookInfo, and the build date and time. Raises 12002, 12102 and the line
// reading codes.
void Vekt_rdctl(VektBook* b);

// The open that callers use (Vekt_Bopen, library books): the file and header
// page (Vekt_bopenfile) under the caller's frame, then the header topic. A
// failure closes what it opened and raises; nothing is handed out.
VektBook* Vekt_bookopen(VektSession* s, const char* path, const uint32_t* range, VektFrame& frame);
