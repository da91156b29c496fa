// frame.h - error frames, raising and zeroed allocation.
//
// Every framed entry point records its name in an error frame and runs its body
// through Vekt_framed. An inner failure calls Vekt_raise, which prints the error
// line and throws; Vekt_framed catches it and returns the negative code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vekt.h"

// The name of the entry point that set the frame last (at most 15 characters).
struct VektFrame {
  char name[16] = {};
  void set(const char* entry) {
    std::strncpy(name, entry, sizeof name - 1);
    name[sizeof name - 1] = '\0';
  }
};

// What Vekt_raise throws: the negative code that the entry point returns.
struct VektRaised {
  int value;
};

// Writes "VEKT Error: <name> : <value>" (no line end) to stderr. Returns -1.
int Vekt_errprint(VektSession* session, int value, const char* name);

// Prints the error line with the frame's name and the negated code, then
// unwinds to the entry point that set the frame.
[[noreturn]] void Vekt_raise(VektSession* session, unsigned code, const VektFrame& frame);

// Raises `code` when it is not 0 (for inner functions that return a code).
inline void Vekt_check(VektSession* session, unsigned code, const VektFrame& frame) {
  if (code != 0) Vekt_raise(session, code, frame);
}

// A zeroed block of `size` bytes from the C allocator (free it with free());
// raises 1013 on the frame when memory is exhausted.
void* Vekt_alloc(VektSession* session, const VektFrame& frame, size_t size);

// Deleter of a std::unique_ptr that holds a block of the C allocator.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Runs the body of a framed entry point. A raised code comes back as its
// negative value; an allocation failure anywhere below is printed and returned
// as -1013. Nothing else escapes.
template <class Body>
int Vekt_framed(VektFrame& frame, const char* entry, Body&& body) {
  frame.set(entry);
  try {
    return body();
  } catch (const VektRaised& raised) {
    return raised.value;
  } catch (const std::bad_alloc&) {
    Vekt_errprint(nullptr, -VEKT_E_NOMEM, frame.name);
    return -VEKT_E_NOMEM;
  }
}
