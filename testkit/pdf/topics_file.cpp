#include "topics_file.h"

#include <qpdf/QUtil.hh>

#include <stdexcept>

namespace testkit::pdf {

namespace {

// Blanks, which the document's texts collapse, are never stored.
bool isBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string encodingName(uint16_t encoding) {
    return encoding == 1 ? "the book's UCS-2" : "the book's code page " + std::to_string(encoding);
}

}  // namespace

SourceDocument topicsDocument(const std::string& text, const std::string& fileName, uint16_t encoding) {
    SourceDocument doc;
    bool titled = false, inParagraph = false;
    size_t lineNo = 0;
    auto place = [&] { return fileName + ", line " + std::to_string(lineNo); };
    auto bad = [&](const std::string& why) { throw std::runtime_error(place() + ": " + why); };
    // The text as the book stores it: a character the encoding lacks
    // becomes its plain counterpart; one without a counterpart is refused.
    auto storable = [&](const std::string& s, const std::string& where) {
        std::string out;
        for (char32_t c : codePoints(s)) {
            if (!isBlank(c) && !testkit::enc::canStore(encoding, c)) {
                const char16_t plain = testkit::enc::plainCounterpart(c);
                if (plain == 0)
                    throw std::runtime_error(place() + ", " + where + ": " + testkit::enc::codePointName(c) +
                                             (c == 0xFFFD ? " (or bytes that are not UTF-8)" : "") +
                                             " cannot be stored in " + encodingName(encoding));
                c = plain;
            }
            out += QUtil::toUTF8(c);
        }
        return out;
    };
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (!titled) {
            if (blank) continue;
            doc.title = storable(line, "the document's title");
            titled = true;
            continue;
        }
        if (line.rfind("@", 0) == 0 && line.rfind("@@", 0) != 0) {
            const size_t space = line.find(' ');
            if (space == 1 || space == std::string::npos ||
                line.find_first_not_of(' ', space) == std::string::npos)
                bad("a topic line is \"@\", the id, a blank and the title");
            const std::string id = line.substr(1, space - 1);
            doc.topics.push_back(
                {storable(id, "topic " + id), storable(line.substr(space + 1), "topic " + id), {}});
            inParagraph = false;
            continue;
        }
        if (blank) {
            inParagraph = false;
            continue;
        }
        if (doc.topics.empty()) bad("text before the first topic");
        if (line.rfind("@@", 0) == 0) line.erase(0, 1);
        line = storable(line, "topic " + doc.topics.back().id);
        std::vector<std::string>& paragraphs = doc.topics.back().paragraphs;
        if (inParagraph)
            paragraphs.back() += " " + line;
        else
            paragraphs.push_back(line);
        inParagraph = true;
    }
    if (!titled) throw std::runtime_error(fileName + " without a title");
    if (doc.topics.empty()) throw std::runtime_error(fileName + " without topics");
    return doc;
}

}  // namespace testkit::pdf
