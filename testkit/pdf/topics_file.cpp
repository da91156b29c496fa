#include "topics_file.h"

#include <stdexcept>

namespace testkit::pdf {

SourceDocument topicsDocument(const std::string& text) {
    SourceDocument doc;
    bool titled = false, inParagraph = false;
    size_t lineNo = 0;
    auto bad = [&](const std::string& why) {
        throw std::runtime_error("topics file, line " + std::to_string(lineNo) + ": " + why);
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
            doc.title = line;
            titled = true;
            continue;
        }
        if (line.rfind("@", 0) == 0 && line.rfind("@@", 0) != 0) {
            const size_t space = line.find(' ');
            if (space == 1 || space == std::string::npos ||
                line.find_first_not_of(' ', space) == std::string::npos)
                bad("a topic line is \"@\", the id, a blank and the title");
            doc.topics.push_back({line.substr(1, space - 1), line.substr(space + 1), {}});
            inParagraph = false;
            continue;
        }
        if (blank) {
            inParagraph = false;
            continue;
        }
        if (doc.topics.empty()) bad("text before the first topic");
        if (line.rfind("@@", 0) == 0) line.erase(0, 1);
        std::vector<std::string>& paragraphs = doc.topics.back().paragraphs;
        if (inParagraph)
            paragraphs.back() += " " + line;
        else
            paragraphs.push_back(line);
        inParagraph = true;
    }
    if (!titled) throw std::runtime_error("topics file without a title");
    if (doc.topics.empty()) throw std::runtime_error("topics file without topics");
    return doc;
}

}  // namespace testkit::pdf
