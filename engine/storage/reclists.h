// reclists.h - paged record lists: fixed-size records kept in pool work
// buffers (type 2). The list head is a buffer slot (0 = empty list); each
// page holds a u16 record count, a u16 slot of the next page (0 = last) and
// then the records. A page takes a further record only while
// (count + 1) x size + 4 stays within 4096, so it holds floor(4092 / size).
// Records are numbered from 1 over the chain.
#pragma once

#include <cstdint>

#include "storage/frame.h"
#include "storage/session.h"

// Appends a copy of the record (size bytes, 1 to 4092); creates the first
// page for an empty list and a new page when the last one is full. Result:
// the record's number. Raises 12102 when no buffer is obtainable (on frame).
uint32_t Vekt_listadd(VektSession* s, const VektFrame& frame, uint16_t* head, const void* record,
                      unsigned size);
// Record n (from 1), or null when the list is shorter or n is 0.
void* Vekt_listget(VektSession* s, uint16_t head, uint32_t n, unsigned size);
// Gives every page of the list back to the pool and sets the head to 0.
void Vekt_listfree(VektSession* s, uint16_t* head);
