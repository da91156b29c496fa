// handles.h - which handles are live. Checks on a handle answer from this
// registry, so a stale pointer is never dereferenced.
#pragma once

#include "vekt.h"

enum class VektKind { Session, Book, Search, TableFile };

// Records a live handle and the handle it belongs to (null for a session).
// `release`, when given, frees the handle when its owner is forgotten.
void Vekt_liveadd(VektKind kind, const void* handle, const void* owner, void (*release)(void*) = nullptr);
// Forgets a handle and, recursively, every handle that belongs to it; those
// recorded with a release function are freed by it (which must forget them).
void Vekt_liveforget(const void* handle);
bool Vekt_islive(VektKind kind, const void* handle);
// The owner recorded for a live handle, else null.
const void* Vekt_liveowner(const void* handle);

// 0 when the book is live and its session is live with its mark; otherwise
// prints 12001 with an empty name and returns 12001.
int Vekt_chkbook(const VektBook* book);
// The same for a session: 0, or 12103 printed with an empty name.
int Vekt_chksess(const VektSession* session);
