/*
 * Splits the licence text into blocks of non-blank lines, then walks the blocks once, in order.
 * Each expected heading opens a topic only after the one before it: the title block, "Preamble",
 * "TERMS AND CONDITIONS", sections 0 to 17 in sequence, the closing line, then "How to Apply These
 * Terms". Any other block becomes a paragraph of the latest topic, and the whole text is refused
 * unless every part was met.
 */
#include "license_topics.h"

#include <sstream>
#include <stdexcept>

namespace testkit::pdf {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// "  N. Title" with exactly the expected section number.
bool isSection(const std::string& line, int expected) {
    std::string t = trim(line);
    std::string prefix = std::to_string(expected) + ". ";
    // Needs exactly two leading spaces and some title after "N. ". For expected 0, "  0.
    // Definitions." matches, while "   0. Definitions." (three spaces) and "0. Definitions." (no
    // indent) do not.
    return line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ' && t.rfind(prefix, 0) == 0 &&
           t.size() > prefix.size();
}

// The lines of a block as one paragraph, runs of blanks made one.
std::string joinLines(const std::vector<std::string>& lines, size_t from) {
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        // Reading words with >> splits at any whitespace, so tabs and runs of blanks come out as
        // single blanks.
        std::istringstream words(lines[i]);
        std::string w;
        while (words >> w) out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

}  // namespace

SourceDocument licenseDocument(const std::string& text) {
    std::vector<std::vector<std::string>> blocks;
    {
        std::istringstream in(text);
        std::string line;
        bool open = false;
        while (std::getline(in, line)) {
            if (trim(line).empty()) {
                open = false;
                continue;
            }
            if (!open) blocks.emplace_back();
            open = true;
            blocks.back().push_back(line);
        }
    }
    // A text of blank lines only makes no blocks; without this check blocks[0][0] below would read
    // past the end.
    if (blocks.empty()) throw std::runtime_error("licence text is empty");

    SourceDocument doc;
    doc.title = trim(blocks[0][0]);
    doc.topics.push_back({"1", doc.title, {}});
    // The number of the next section awaited; it reaches 18 only once 3.0 to 3.17 have all been
    // seen.
    int nextSection = 0;
    bool preamble = false, terms = false, ended = false, howTo = false;
    auto startTopic = [&](const std::string& id, const std::string& title,
                          const std::vector<std::string>& block) {
        doc.topics.push_back({id, title, {}});
        // The block's first line is the heading; the lines after it become the topic's first
        // paragraph.
        if (block.size() > 1) doc.topics.back().paragraphs.push_back(joinLines(block, 1));
    };
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<std::string>& block = blocks[b];
        std::string head = trim(block[0]);
        if (b == 0) {
            if (block.size() > 1) doc.topics.back().paragraphs.push_back(joinLines(block, 1));
        } else if (!preamble && head == "Preamble") {
            preamble = true;
            startTopic("2", head, block);
        } else if (preamble && !terms && head == "TERMS AND CONDITIONS") {
            terms = true;
            startTopic("3", head, block);
        } else if (terms && nextSection <= 17 && isSection(block[0], nextSection)) {
            startTopic("3." + std::to_string(nextSection), head, block);
            ++nextSection;
        } else if (nextSection == 18 && !ended && head == "END OF TERMS AND CONDITIONS") {
            ended = true;
            // The closing line opens no topic; it is kept, heading included, as a paragraph of
            // section 3.17.
            doc.topics.back().paragraphs.push_back(joinLines(block, 0));
        } else if (ended && !howTo && head.rfind("How to Apply These Terms", 0) == 0) {
            howTo = true;
            startTopic("4", head, block);
        } else {
            doc.topics.back().paragraphs.push_back(joinLines(block, 0));
        }
    }
    if (!preamble || !terms || nextSection != 18 || !ended || !howTo)
        throw std::runtime_error(
            "not the expected licence text: preamble, terms, sections 0 to 17 "
            "or the closing parts are missing");
    return doc;
}

}  // namespace testkit::pdf
