// The words of a page as the host's word finder gives them: poppler's text
// boxes, cut further where a box runs on after inner punctuation, with the
// attribute bits the plug-in reads (host/README.md, "Words").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_objects.h"

namespace tavik::host {

// Attribute bits.
constexpr std::uint16_t kWordRunsOn = 0x200;     // group 0: continues in the next word
constexpr std::uint16_t kWordRunOnDash = 0x800;  // group 0, with 0x200: the run-on is a dash
constexpr std::uint16_t kWordEndsLine = 0x8000;  // group 1: the last word of its line

// The words of page (from 0) of the PDF file, in reading order. Throws
// std::runtime_error when poppler cannot read the file or the page.
std::vector<HostWordRec> readPageWords(const std::string& pdfPath, int page);
// The same for a document: while it is open, each page is read once and
// kept until it closes.
std::vector<HostWordRec> documentPageWords(HostPDDoc doc, int page);

// The cuts of one text box into words: the start of each piece, in code
// points. A piece ends after "-" or "/" ("self-" "contained"), but a leading
// run of them stays with its word ("--login"); a run of other punctuation
// between word characters is a piece of its own ("file" "." "txt", "--sort"
// "=" "WORD"); apostrophes, underscores and bars stay inside words
// ("Don't", "PROMPT_COMMAND", "find|xargs"); opening brackets and quotation
// marks before a word (a right single quotation mark among them: ’word’;
// „ ‚ ‹ < too) are pieces of their own, and so are the closing marks after
// one that read as no punctuation (“ ‘ › >: „so“, <path>), also next to an
// inner "-" or "/" (<remote>/<branch>).
std::vector<std::size_t> wordCuts(const std::u32string& text);

}  // namespace tavik::host
