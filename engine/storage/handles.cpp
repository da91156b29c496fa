/*
 * Keeps one process-wide table from a handle's address to its kind, owner and optional release
 * function. The checks consult this table before reading any handle, and forgetting a handle also
 * releases or forgets each handle recorded with it as owner.
 */
#include "storage/handles.h"

#include <unordered_map>

#include "storage/frame.h"
#include "storage/session.h"

namespace {

struct LiveEntry {
  VektKind kind;
  const void* owner;
  void (*release)(void*);
};

// The engine keeps no other process-wide state: this table exists so that a
// freed handle can be recognised without reading the memory it pointed to.
std::unordered_map<const void*, LiveEntry>& liveTable() {
  static std::unordered_map<const void*, LiveEntry> table;
  return table;
}

}  // namespace

void Vekt_liveadd(VektKind kind, const void* handle, const void* owner, void (*release)(void*)) {
  // Adding an address already present replaces its kind, owner and release function.
  liveTable()[handle] = LiveEntry{kind, owner, release};
}

void Vekt_liveforget(const void* handle) {
  auto& table = liveTable();
  // Erasing first makes an unknown handle a no-op and keeps the cascade from reaching this handle
  // again.
  if (table.erase(handle) == 0) return;
  // Owned handles are gathered first, since each release or recursive forget erases table entries.
  std::vector<std::pair<const void*, void (*)(void*)>> owned;
  for (const auto& [h, entry] : table)
    if (entry.owner == handle) owned.emplace_back(h, entry.release);
  for (const auto& [h, release] : owned) {
    if (release)
      release(const_cast<void*>(h));
    else
      Vekt_liveforget(h);
  }
}

bool Vekt_islive(VektKind kind, const void* handle) {
  const auto& table = liveTable();
  auto it = table.find(handle);
  return it != table.end() && it->second.kind == kind;
}

const void* Vekt_liveowner(const void* handle) {
  const auto& table = liveTable();
  auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second.owner;
}

int Vekt_chksess(const VektSession* session) {
  // Liveness is checked before the mark is read, so a freed session is never dereferenced.
  if (session && Vekt_islive(VektKind::Session, session) && session->mark == kVektSessionMark) return 0;
  Vekt_errprint(nullptr, VEKT_E_SESSION, "");
  return VEKT_E_SESSION;
}

int Vekt_chkbook(const VektBook* book) {
  if (book && Vekt_islive(VektKind::Book, book)) {
    auto* session = static_cast<const VektSession*>(Vekt_liveowner(book));
    if (session && Vekt_islive(VektKind::Session, session) && session->mark == kVektSessionMark) return 0;
  }
  Vekt_errprint(nullptr, VEKT_E_NOSESSION, "");
  return VEKT_E_NOSESSION;
}
