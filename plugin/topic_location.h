// Text helpers of the topic's place in the outline: code page 850 to the
// encoding of bookmark titles, and the translated and best-fit forms of a
// topic title.
#pragma once

#include <cstdint>
#include <string>

// PDFDocEncoding byte of each code page 850 byte, with the outline's own
// choices: "-" reads as an em dash, characters without a counterpart as 0x80.
extern const std::uint8_t cp850ToPdfDocEncoding[256];

// The title in the encoding of bookmark titles, quotes paired as opening and
// closing marks (the first look-up of a child by title).
std::string dovkTranslateTitle(const std::string& title);
// Removes the blanks (0x20 only) before and after the text, in place.
void dovkPruneBlanks(char* text);
// Most entries an outline walk visits: a walk that has not ended by then
// follows links that loop.
constexpr int kMaxOutlineSteps = 100000;

// How many of the books' topics the plug-in has read the heads of (id and
// title) to place sibling topics of one title, for tests: each is read once
// per search.
extern "C" __attribute__((visibility("default"))) long dovkTopicHeadReads();
