// offsetline.h - the line and token of a version 3 position offset.
//
// Offsets advance through a record's lines by range: in the index-entry range
// 3 per index-entry line; in the title range 3 per title or heading line; in
// the text range 1 per text line plus its token gaps, 2 per title or heading
// line, 3 per reference line. A text line's token i lies at the line's offset
// plus the gaps of tokens 0 .. i-1.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"

// Gap that the decoded token i of a text line adds: 0, except for a
// sentence end (".", "?", "!") or the class-254 spacing marker: 1 when it is
// the line's last token, 0 when the class-255 marker follows, else 2.
int Vekt_tokgap(const VektBook* b, int token);
// Positions the book on the line of `offset` in record `record` of topic
// `topic`, the line decoded into the book's token array (marked for the
// search where the line may carry the hit) and read. Resumes from the line
// found last for the same topic, record and range and a larger offset.
// Result (returned, not raised): 0; 12216 an offset beyond the text range or
// not on a line of the record; 12218 the topic cannot be positioned; 12219
// the record is not in the topic or has no offset-table entry.
int Vekt_offword(VektBook* b, VektSearch* s, unsigned record, unsigned topic, uint32_t offset);
