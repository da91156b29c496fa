// librelated.h - related word ids through a library index's relation
// directory (header bytes 88-89 its first part, chained like the key
// directory with 3-byte keys; bytes 90-91 the first leaf page). Key k names
// leaf page (first leaf page + k): {u16 count, u16 next leaf page, 6-byte
// entries {word id field, related id field}} sorted by the word id.
#pragma once

#include <cstdint>

#include "storage/book.h"

// Writes the ids related to `id` into list (at most cap - 1 of them) and
// ends it with 0; an index without relation directory, or an id below the
// first key, gives the empty list. Raises 12016 for a leaf page outside the
// book, a count that leaves its page or a chain that loops. Result: ids found.
unsigned Vekt_bkirelated(VektBook* b, uint32_t* list, unsigned cap, uint32_t id);
