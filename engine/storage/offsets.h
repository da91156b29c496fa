// offsets.h - version 3 position offsets and the offset table.
//
// A version 3 book numbers word positions through the whole book: the header
// topic (1 .. H), then every index-entry line (.. L1), every title line
// (.. L3) and all text (.. L8). The offset table (chained pages from header
// bytes 138-139: u16 count, u16 next page, 16-byte entries {u32 title value,
// u32 index value, u32 text value, u32 unused}, one per record from 1) gives
// each record's value in each range; record k holds the offsets above its
// value up to the next record's value.
#pragma once

#include <cstdint>

#include "storage/book.h"

struct VektSearch;

constexpr uint32_t kVektNoOffset = 0xFFFFFFFF;  // "none" of Vekt_recoffset

// Range class of an offset: 0 with 32 (header), 1, 3 or 8 in *cls; 12216
// beyond the text range (*cls untouched).
int Vekt_offclass(const VektBook* b, uint32_t offset, uint8_t* cls);
// The record that holds an offset: 0 for a header offset, -1 when none (an
// offset above the last entry's value that passes its range's limit). The
// walk resumes from where the search's last call stopped while offsets grow
// within one range. Raises 99 beyond the text range, 12016 for a table page
// whose count leaves the page or a chain longer than the book.
int32_t Vekt_offrec(VektBook* b, VektSearch* s, uint32_t offset);
// The record's value in the column of class 1, 3 or 8; kVektNoOffset for a
// record 0 or above the record count. Raises 12016 when the table ends
// before the record, 433 for another class.
uint32_t Vekt_recoffset(VektBook* b, unsigned record, uint8_t cls);
