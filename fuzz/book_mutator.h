// Structure-aware mutation of a book image: it reads the header page (block
// count, header fields) and follows the chained tables and the pages the
// header names, so that it changes fields rather than only bytes and runs
// get past the header's first checks. Half of the mutations are left to
// libFuzzer's own byte-level ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Mutates the book image data[0 .. size) in place (it may grow up to
// maxSize); returns the new size.
std::size_t mutateBookImage(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed);

// An input of optionBytes option bytes, then a book image: one time in
// sixteen a bit of the options flips, else the image is mutated.
std::size_t mutateOptionsAndBook(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                                 std::size_t optionBytes);

}  // namespace fuzz
