// pagereads.cpp - the fread wrapper behind benchPageReads().
#include "pagereads.h"

#include <cstdio>

#include "book_writer.h"

namespace {
// Never reset, so callers subtract two readings to count the page reads between them.
unsigned long long g_pageReads = 0;
}

extern "C" size_t __real_fread(void* ptr, size_t size, size_t n, FILE* f);
extern "C" size_t __wrap_fread(void* ptr, size_t size, size_t n, FILE* f) {
  // Counts only reads of exactly one page in total (size times n), however they are split; the
  // real fread always runs.
  if (size * n == testkit::kPageSize) ++g_pageReads;
  return __real_fread(ptr, size, n, f);
}

unsigned long long benchPageReads() { return g_pageReads; }
