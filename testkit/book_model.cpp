// The book writer's text model: words, prose pieces as the query lexer cuts
// them, the kinds of lines, topics and the header topic.
#include "book_writer.h"

#include <locale.h>
#include <wctype.h>

#include <stdexcept>

namespace testkit {

// ----- model helpers ------------------------------------------------------------------

std::vector<Word> splitWords(std::u16string_view text) {
    std::vector<Word> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != u' ') ++j;
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

bool isWordChar(char16_t c) {
    // The engine's character tables take their letter and digit classes from
    // this locale; it is part of every C library installation.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (!utf8) throw std::runtime_error("book writer: the C.UTF-8 locale is missing");
    return iswalpha_l(c, utf8) || iswdigit_l(c, utf8);
}

std::vector<Word> indexPieces(std::u16string_view w) {
    std::vector<Word> out;
    auto put = [&](size_t from, size_t to) {
        for (; from < to; from += 127) out.emplace_back(w.substr(from, std::min<size_t>(127, to - from)));
    };
    size_t i = 0;
    while (i < w.size()) {
        size_t j = i + 1;
        if (isWordChar(w[i])) {
            // A word goes on over one separator that a word character follows.
            while (true) {
                while (j < w.size() && isWordChar(w[j])) ++j;
                put(i, j);
                if (j + 1 < w.size() && !isWordChar(w[j]) && isWordChar(w[j + 1])) {
                    put(j, j + 1);
                    i = j + 1;
                    j = i + 1;
                    continue;
                }
                break;
            }
        } else {
            while (j < w.size() && w[j] == w[i]) ++j;
            put(i, j);
        }
        i = j;
    }
    return out;
}

// A tagged line: the tag word, then the words of text.
static Line taggedWords(std::u16string tag, std::u16string_view text) {
    Line l;
    l.words.push_back(std::move(tag));
    for (auto& w : splitWords(text)) l.words.push_back(std::move(w));
    l.tagged = true;
    l.prose = true;
    return l;
}

Line textLine(std::u16string_view text) { return taggedWords(u" ", text); }

Line headingLine(std::u16string_view id) {
    Line l;
    l.kind = Line::Kind::Heading;
    l.words.emplace_back(id);
    l.tagged = true;
    return l;
}

Line titleLine(std::u16string_view title) { return taggedWords(u"ST1", title); }

Line controlLine(std::u16string_view text) {
    Line l;
    l.words = splitWords(text);
    return l;
}

Line taggedLine(std::vector<Word> words) {
    Line l;
    l.words = std::move(words);
    l.tagged = true;
    return l;
}

Line rawLine(std::vector<uint8_t> tokenBytes) {
    Line l;
    l.kind = Line::Kind::Raw;
    l.raw = std::move(tokenBytes);
    return l;
}

Topic makeTopic(std::u16string_view id, std::u16string_view title,
                const std::vector<std::u16string>& paragraphs) {
    Topic t;
    Record first;
    first.lines.push_back(headingLine(id));
    first.lines.push_back(titleLine(title));
    if (!paragraphs.empty()) first.lines.push_back(textLine(paragraphs[0]));
    t.records.push_back(std::move(first));
    for (size_t i = 1; i < paragraphs.size(); ++i) t.records.push_back(Record{{textLine(paragraphs[i])}});
    return t;
}

Topic headerTopic(const std::vector<std::u16string>& controlLines, std::u16string_view lexWord) {
    Record r;
    r.lines.push_back(taggedLine({Word(lexWord)}));
    for (const auto& c : controlLines) r.lines.push_back(controlLine(c));
    Topic t;
    t.records.push_back(std::move(r));
    return t;
}
}  // namespace testkit
