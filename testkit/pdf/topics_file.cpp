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

// What the engine reads of a line: at most 255 characters as it renders the
// line, at most 255 words (the tag, then each prose word's pieces and the
// joiners between them), and words of at most 127 characters.
constexpr size_t kLineChars = 255, kLineWords = 255, kWordChars = 127;

// The words of a text, split at blanks.
std::vector<std::u16string> blankWords(const std::string& text) {
    std::vector<std::u16string> words(1);
    for (char32_t c : codePoints(text)) {
        if (isBlank(c)) {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += static_cast<char16_t>(c);  // storable: no code past U+FFFF
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// Characters of the words joined by single blanks.
size_t joinedLength(const std::vector<std::u16string>& words) {
    size_t n = words.empty() ? 0 : words.size() - 1;
    for (const auto& w : words) n += w.size();
    return n;
}

// Words of the book that a prose word is stored as: its pieces and the
// joiners between them, or the word itself in a version 1.3 book (encoding 1).
size_t bookWords(const std::u16string& word, uint16_t encoding) {
    return encoding == 1 ? 1 : 2 * testkit::indexPieces(word).size() - 1;
}

// A character the book stores as itself. The host code pages' tables also
// give characters the code page as published lacks (arrows, <= and >=, box
// drawing, a few symbols and U+E900 to U+E93F) bytes of its control codes:
// no search finds them, since the page's words as the plug-in reads them
// (Windows-1252) hold none of them and its queries (code page 850, where
// U+2192 goes as 0x1A) none of the arrows and symbols. Such a book keeps
// printable Latin-1 only.
bool typeable(uint16_t encoding, char32_t c) {
    return testkit::enc::canStore(encoding, c) && (encoding == 1 || (c >= 0x20 && c <= 0xFF));
}

}  // namespace

SourceDocument topicsDocument(const std::string& text, const std::string& fileName, uint16_t encoding) {
    SourceDocument doc;
    bool titled = false, inParagraph = false;
    size_t lineNo = 0;
    auto place = [&] { return fileName + ", line " + std::to_string(lineNo); };
    auto bad = [&](const std::string& why) { throw std::runtime_error(place() + ": " + why); };
    auto tooLong = [&](const std::string& where, const std::string& what, size_t n, size_t most) {
        throw std::runtime_error(place() + ", " + where + ": " + what + " of " + std::to_string(n) +
                                 " characters; the engine reads at most " + std::to_string(most));
    };
    auto tooManyWords = [&](const std::string& where, const std::string& what, size_t n, size_t most) {
        throw std::runtime_error(place() + ", " + where + ": " + what + " stored as " + std::to_string(n) +
                                 " words (cut at its punctuation, with joiners); the engine reads at most " +
                                 std::to_string(most));
    };
    // Words kept whole (control lines, and prose in a version 1.3 book).
    auto wholeWords = [&](const std::string& where, const std::vector<std::u16string>& words, size_t first) {
        for (size_t i = 0; i < words.size(); ++i) {
            const size_t most = kWordChars - (i == 0 ? first : 0);
            if (words[i].size() > most) tooLong(where, "a word", words[i].size(), most);
        }
    };
    // A prose line: the title line ("ST1 " and the title) or a text word
    // (" " and the word, on a printed line of its own when it is long).
    auto prose = [&](const std::string& where, const std::string& what,
                     const std::vector<std::u16string>& words, size_t tagChars) {
        const size_t chars = joinedLength(words);
        if (tagChars + chars > kLineChars) tooLong(where, what, chars, kLineChars - tagChars);
        if (encoding == 1) wholeWords(where, words, 0);
        size_t stored = 0;
        for (const auto& w : words) stored += bookWords(w, encoding);
        if (1 + stored > kLineWords) tooManyWords(where, what, stored, kLineWords - 1);
    };
    // The text as the book stores it: a character the encoding lacks
    // becomes its plain counterpart; one without a counterpart is refused.
    auto storable = [&](const std::string& s, const std::string& where) {
        std::string out;
        for (char32_t c : codePoints(s)) {
            if (!isBlank(c) && !typeable(encoding, c)) {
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
    // A byte-order mark that an editor wrote at the start is no part of the title.
    const size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    for (size_t at = start; at <= text.size();) {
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
            // The control line "CTITLE=" and the title's words.
            const std::vector<std::u16string> words = blankWords(doc.title);
            const size_t tag = std::u16string_view(u"CTITLE=").size();
            if (tag + joinedLength(words) > kLineChars)
                tooLong("the document's title", "a title", joinedLength(words), kLineChars - tag);
            wholeWords("the document's title", words, tag);
            titled = true;
            continue;
        }
        if (line.rfind("@", 0) == 0 && line.rfind("@@", 0) != 0) {
            const size_t space = line.find(' ');
            if (space == 1 || space == std::string::npos ||
                line.find_first_not_of(' ', space) == std::string::npos)
                bad("a topic line is \"@\", the id, a blank and the title");
            const std::string id = line.substr(1, space - 1);
            const std::string where = "topic " + id;
            SourceTopic topic{storable(id, where), storable(line.substr(space + 1), where), {}};
            // The heading line is one word: "SH" and the id ("sh." in 1.3).
            const size_t heading = encoding == 1 ? 3 : 2, idChars = utf8ToU16(topic.id).size();
            if (heading + idChars > kWordChars) tooLong(where, "an id", idChars, kWordChars - heading);
            prose(where, "a title", blankWords(topic.title), std::u16string_view(u"ST1 ").size());
            doc.topics.push_back(std::move(topic));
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
        for (const std::u16string& word : blankWords(line))
            prose("topic " + doc.topics.back().id, "a word", {word}, 1);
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
