// pagereads.h - counts the pages the engine reads from book files. The pool
// reads every page with one fread of a whole page; a benchmark linked with
// -Wl,--wrap=fread and pagereads.cpp counts those reads.
#pragma once

// Page reads since the program started.
unsigned long long benchPageReads();
