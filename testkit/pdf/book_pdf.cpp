/*
 * Turns a SourceDocument into two matching outputs: a book built from a text model, and a PDF that
 * prints the same text. Both sides wrap paragraphs with wrapParagraph, so a printed line and a
 * book text line hold the same words. writeBookPdf first writes the book, which also validates the
 * document. It then lays topics out on fixed-height pages and draws each page in two standard
 * Courier fonts. Next it links an outline whose nesting comes from topicParents and adds optional
 * page labels and document info. Finally it attaches the book's bytes through attachIndex.
 */
#include "book_pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "book_relations.h"

namespace testkit::pdf {

std::vector<char32_t> codePoints(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Lead bytes 0xxxxxxx take 0 continuation bytes, 110xxxxx take 1, 1110xxxx take 2 and
        // 11110xxx take 3. Anything else, a stray 10xxxxxx included, is -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A bad lead or a sequence cut off by the end yields U+FFFD and skips one byte only. A
        // trailing "E2 82" therefore gives two U+FFFD: E2 is cut off and 82 is no lead.
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= s.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: for C3 A9 it is 0x1F, giving 3, then (3 << 6) |
        // 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        // An overlong form, a surrogate or a code past U+10FFFF is no UTF-8
        // either ("C0 AF" is not "/").
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            // Only the lead byte is consumed, so each continuation byte after it later becomes its
            // own U+FFFD.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

namespace {

// Runs of blanks and line ends become one blank; none at the ends.
std::string collapse(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            // A blank is only remembered once output exists, and a space is only written before
            // the next non-blank, so "  a \n b " becomes "a b".
            blank = !out.empty();
        } else {
            if (blank) out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

size_t utf8Length(const std::string& s) {
    // Counts every byte not of the form 10xxxxxx, one per code point in valid UTF-8: "né" is 3
    // bytes and length 2.
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct DrawnLine {
    // Baseline height in PDF user space: kTop less one kLeading per line above it.
    double y;
    std::string text;  // UTF-8
    bool bold;
};

struct PageLayout {
    std::vector<std::vector<DrawnLine>> pages;
    // One entry per topic, in document order.
    std::vector<TopicPlace> places;
};

PageLayout layOut(const SourceDocument& doc, const std::vector<int>& parents) {
    PageLayout lay;
    int line = 0;
    auto newPage = [&] {
        lay.pages.emplace_back();
        line = 0;
    };
    auto draw = [&](const std::string& text, bool bold) {
        // A draw past the last line slot opens a new page, so no page holds more than
        // kLinesPerPage lines.
        if (lay.pages.empty() || line >= kLinesPerPage) newPage();
        lay.pages.back().push_back({kTop - line * kLeading, text, bold});
        ++line;
    };
    for (size_t t = 0; t < doc.topics.size(); ++t) {
        const SourceTopic& topic = doc.topics[t];
        if (!lay.pages.empty() && line > 0) ++line;  // blank line before a title
        // If fewer than three slots remain (the title and two lines after it), the title moves to
        // a new page instead of ending a page.
        if (lay.pages.empty() || line + 3 > kLinesPerPage) newPage();
        TopicPlace place;
        place.id = topic.id;
        place.title = collapse(topic.title);
        place.parent = parents[t];
        place.firstPage = static_cast<int>(lay.pages.size()) - 1;
        // This is computed after any page break above, so it equals the y that draw gives the
        // title.
        place.titleY = kTop - line * kLeading;
        draw(place.title, true);
        for (size_t p = 0; p < topic.paragraphs.size(); ++p) {
            // No blank line is added at the top of a page or before the first paragraph.
            if (p > 0 && line > 0) ++line;  // blank line between paragraphs
            for (const std::string& l : wrapParagraph(topic.paragraphs[p])) draw(l, false);
        }
        place.lastPage = static_cast<int>(lay.pages.size()) - 1;
        lay.places.push_back(place);
    }
    return lay;
}

std::string contentStream(const std::vector<DrawnLine>& lines) {
    std::ostringstream cs;
    for (const DrawnLine& l : lines) {
        // The text is converted to WinAnsi, with '?' for anything outside it, to match the fonts'
        // /WinAnsiEncoding. unparse() turns it into a PDF string literal with any escapes needed.
        std::string shown = QPDFObjectHandle::newString(QUtil::utf8_to_win_ansi(l.text, '?')).unparse();
        // Each line is its own text object, placed absolutely by Tm, so no text state carries from
        // line to line.
        cs << "BT /" << (l.bold ? "F2" : "F1") << ' ' << kFontSize << " Tf 1 0 0 1 " << kLeft << ' ' << l.y
           << " Tm " << shown << " Tj ET\n";
    }
    return cs.str();
}

QPDFObjectHandle standardFont(QPDF& pdf, const char* baseFont) {
    QPDFObjectHandle f = QPDFObjectHandle::newDictionary();
    f.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    f.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    f.replaceKey("/BaseFont", QPDFObjectHandle::newName(baseFont));
    f.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    // An unembedded standard Type1 font made indirect, so every page refers to one object.
    return pdf.makeIndirectObject(f);
}

void validate(const SourceDocument& doc) {
    if (doc.topics.empty()) throw std::invalid_argument("source document without topics");
    std::set<std::string> ids;
    for (const SourceTopic& t : doc.topics) {
        // Only the space character is rejected, because the id is later used in the destination
        // key "topic-" + id.
        if (t.id.empty() || t.id.find(' ') != std::string::npos)
            throw std::invalid_argument("topic id must be one non-empty word: '" + t.id + "'");
        if (!ids.insert(t.id).second) throw std::invalid_argument("duplicate topic id " + t.id);
        // The title is tested after collapsing, so a title of only whitespace counts as empty.
        if (collapse(t.title).empty()) throw std::invalid_argument("topic " + t.id + " without a title");
    }
}

}  // namespace

std::u16string utf8ToU16(const std::string& utf8) {
    std::u16string out;
    // Code points above U+FFFF become '?' because one char16_t cannot hold them. Malformed bytes
    // already arrive as U+FFFD.
    for (char32_t cp : codePoints(utf8)) out += cp > 0xFFFF ? u'?' : static_cast<char16_t>(cp);
    return out;
}

std::vector<std::string> wrapParagraph(const std::string& paragraph) {
    std::vector<std::string> lines;
    std::string cur;
    std::istringstream in(collapse(paragraph));
    std::string word;
    // Filling is greedy, and width is counted in code points. A word longer than kColumns stands
    // unbroken on its own line, and a blank paragraph gives no lines.
    while (in >> word) {
        if (cur.empty()) {
            cur = word;
        } else if (utf8Length(cur) + 1 + utf8Length(word) <= static_cast<size_t>(kColumns)) {
            cur += ' ';
            cur += word;
        } else {
            lines.push_back(cur);
            cur = word;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

std::vector<std::u16string> indexWords(const std::string& utf8Line) {
    std::vector<std::u16string> words;
    // The line is split into words, then each word into its index pieces, and all pieces are
    // returned flattened in order.
    for (const std::u16string& w : testkit::splitWords(utf8ToU16(utf8Line)))
        for (std::u16string& piece : testkit::indexPieces(w)) words.push_back(std::move(piece));
    return words;
}

std::vector<int> topicParents(const std::vector<SourceTopic>& topics) {
    std::map<std::string, int> seen;
    std::vector<int> parents;
    for (size_t t = 0; t < topics.size(); ++t) {
        const std::string& id = topics[t].id;
        int parent = -1;
        // Prefixes are tried from longest to shortest: "1.2.3" tries "1.2", then "1". The dot > 0
        // test keeps a leading dot from producing an empty prefix.
        for (size_t dot = id.rfind('.'); dot != std::string::npos && dot > 0; dot = id.rfind('.', dot - 1)) {
            std::string prefix = id.substr(0, dot);
            auto it = seen.find(prefix);
            if (it == seen.end() && prefix.find('.') == std::string::npos)
                it = seen.find(prefix + ".0");  // a reader tries "p.0" for a missing "p"
            if (it != seen.end()) {
                parent = it->second;
                break;
            }
        }
        parents.push_back(parent);
        // Only earlier topics are in `seen`, so a parent always precedes its child; with no
        // matching prefix, the topic is a root (-1).
        seen.emplace(id, static_cast<int>(t));
    }
    return parents;
}

namespace {

// A record must fit its text page (4096 bytes less the page's head and the
// record's length); lines are counted at their largest: a length of two
// bytes and two bytes for each word and joiner.
constexpr size_t kRecordBytes = 4088;

size_t lineBytes(const testkit::Line& line) {
    size_t tokens = line.words.size();
    for (size_t i = 1; i < line.words.size(); ++i)
        tokens += 2 * (testkit::indexPieces(line.words[i]).size() - 1);
    return 2 + 2 * tokens;
}

}  // namespace

testkit::BookModel bookModel(const SourceDocument& doc) {
    testkit::BookModel model;
    std::vector<std::u16string> control = {u"CTITLE=" + utf8ToU16(collapse(doc.title))};
    control.insert(control.end(), doc.extraControlLines.begin(), doc.extraControlLines.end());
    model.header = testkit::headerTopic(control, doc.lexiconWord);
    for (const SourceTopic& src : doc.topics) {
        testkit::Topic topic;
        testkit::Record rec;
        rec.lines.push_back(testkit::headingLine(utf8ToU16(src.id)));
        rec.lines.push_back(testkit::titleLine(utf8ToU16(collapse(src.title))));
        // The heading and title count toward the first record's size, and the first paragraph
        // joins that record.
        size_t recBytes = lineBytes(rec.lines[0]) + lineBytes(rec.lines[1]);
        bool first = true;
        for (const std::string& para : src.paragraphs) {
            // Every paragraph after the first starts a new record.
            if (!first) {
                topic.records.push_back(std::move(rec));
                rec = {};
                recBytes = 0;
            }
            first = false;
            int inRecord = 0;
            for (const std::string& printed : wrapParagraph(para)) {
                testkit::Line line = testkit::textLine(utf8ToU16(printed));
                const size_t bytes = lineBytes(line);
                // A record closes at kLinesPerRecord paragraph lines, or when the next line would
                // pass kRecordBytes. The inRecord > 0 test keeps a single oversize line from
                // leaving an empty record before it.
                if (inRecord == kLinesPerRecord || (inRecord > 0 && recBytes + bytes > kRecordBytes)) {
                    topic.records.push_back(std::move(rec));
                    rec = {};
                    inRecord = 0;
                    recBytes = 0;
                }
                rec.lines.push_back(std::move(line));
                recBytes += bytes;
                ++inRecord;
            }
        }
        // A topic without paragraphs still gets one record holding its heading and title.
        if (!rec.lines.empty()) topic.records.push_back(std::move(rec));
        model.topics.push_back(std::move(topic));
    }
    return model;
}

void BookPdf::savePdf(const std::string& path) const { writeFileBytes(path, pdf); }

testkit::Book writeSourceBook(const SourceDocument& doc, const PdfOptions& options,
                              testkit::PostingsLayout* postings) {
    validate(doc);
    // This overload validates before building the model; the model overload below validates
    // nothing.
    return writeSourceBook(bookModel(doc), doc.lexiconWord, options, postings);
}

testkit::Book writeSourceBook(const testkit::BookModel& model, const std::u16string& lexiconWord,
                              const PdfOptions& options, testkit::PostingsLayout* postings) {
    testkit::Book book = testkit::writeBook(model, options.book);
    if (options.relations) {
        // An empty options.dictionaries falls back to TAVIK_DICTIONARY_DIR. Relations are added
        // only when the manifest file opens; otherwise the step is skipped without error.
        const std::string manifest = testkit::dictionaryPath(
            options.dictionaries.empty() ? std::string(TAVIK_DICTIONARY_DIR) : options.dictionaries,
            lexiconWord);
        if (std::ifstream(manifest).good())
            testkit::addWordRelations(book, testkit::FormDictionary::shared(manifest));
    }
    // Postings are only added for versions other than 1.3. When they are skipped, *postings keeps
    // its old value, and a null pointer simply discards the layout.
    if (options.postings && options.book.version != testkit::BookVersion::v1_3) {
        testkit::PostingsLayout lay = testkit::addPostings(book, options.postingOptions);
        if (postings) *postings = std::move(lay);
    }
    return book;
}

BookPdf writeBookPdf(const SourceDocument& doc, const PdfOptions& options) {
    BookPdf out;
    // Writing the book first makes validation throw before layOut and topicParents read the
    // topics.
    out.book = writeSourceBook(doc, options, &out.postings);  // validates doc

    std::vector<int> parents = topicParents(doc.topics);
    PageLayout lay = layOut(doc, parents);
    out.topics = lay.places;
    out.pageCount = static_cast<int>(lay.pages.size());

    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", standardFont(pdf, "/Courier"));
    fonts.replaceKey("/F2", standardFont(pdf, "/Courier-Bold"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);

    QPDFPageDocumentHelper pages(pdf);
    std::vector<QPDFObjectHandle> pageObjs;
    for (const auto& lines : lay.pages) {
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                         QPDFObjectHandle::Rectangle(0, 0, kPageWidth, kPageHeight)));
        // Every page shares this one resources dictionary, where F1 and F2 are the names
        // contentStream uses.
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(contentStream(lines)));
        page = pdf.makeIndirectObject(page);
        // Passing false appends the page after the existing ones, so pageObjs[i] is page i of
        // lay.pages.
        pages.addPage(QPDFPageObjectHelper(page), false);
        pageObjs.push_back(page);
    }

    // Outline: one item per topic, linked as the parents say.
    QPDFObjectHandle catalog = pdf.getRoot();
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    size_t n = out.topics.size();
    std::vector<QPDFObjectHandle> items;
    std::vector<std::vector<size_t>> children(n);
    std::vector<size_t> roots;
    QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
    std::map<std::string, QPDFObjectHandle> treeDests;
    for (size_t i = 0; i < n; ++i) {
        const TopicPlace& place = out.topics[i];
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(place.title));
        QPDFObjectHandle dest = QPDFObjectHandle::newArray();
        dest.appendItem(pageObjs[static_cast<size_t>(place.firstPage)]);
        dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
        dest.appendItem(QPDFObjectHandle::newReal(kLeft, 0));
        // In /XYZ, the top is the title's baseline plus one font size, so the whole title line
        // shows; a zoom of 0 keeps the viewer's zoom.
        dest.appendItem(QPDFObjectHandle::newReal(place.titleY + kFontSize, 0));
        dest.appendItem(QPDFObjectHandle::newInteger(0));
        std::string key = "topic-" + place.id;
        switch (options.dest) {
            case DestStyle::Array: item.replaceKey("/Dest", dest); break;
            case DestStyle::GoToAction: {
                QPDFObjectHandle a = QPDFObjectHandle::newDictionary();
                a.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                a.replaceKey("/D", dest);
                item.replaceKey("/A", a);
                break;
            }
            case DestStyle::NamedDests: {
                QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
                d.replaceKey("/D", dest);
                // Each entry of the catalog's /Dests dictionary wraps the array in /D, and the
                // outline item refers to it by name.
                dests.replaceKey("/" + key, d);
                item.replaceKey("/Dest", QPDFObjectHandle::newName("/" + key));
                break;
            }
            case DestStyle::NameTree:
                treeDests.emplace(key, dest);
                // Name-tree keys are strings, so the item's /Dest is the string key rather than a
                // name.
                item.replaceKey("/Dest", QPDFObjectHandle::newString(key));
                break;
        }
        items.push_back(item);
        // A parent always precedes its children in the topic order, so each children list comes
        // out in document order.
        if (place.parent < 0)
            roots.push_back(i);
        else
            children[static_cast<size_t>(place.parent)].push_back(i);
    }
    // Links a list of siblings under their parent; returns the number of
    // items below the parent (all open).
    std::function<int(QPDFObjectHandle, const std::vector<size_t>&)> link =
        [&](QPDFObjectHandle parent, const std::vector<size_t>& kids) {
            // A leaf item gets no /First, /Last or /Count.
            if (kids.empty()) return 0;
            int count = 0;
            for (size_t k = 0; k < kids.size(); ++k) {
                QPDFObjectHandle item = items[kids[k]];
                item.replaceKey("/Parent", parent);
                if (k > 0) item.replaceKey("/Prev", items[kids[k - 1]]);
                if (k + 1 < kids.size()) item.replaceKey("/Next", items[kids[k + 1]]);
                // Each child adds one plus all of its descendants, and positive counts mean every
                // level shows open. For a root A with children B and C, where B has D, A's count
                // is 3 and the outline root's is 4.
                count += 1 + link(item, children[kids[k]]);
            }
            parent.replaceKey("/First", items[kids.front()]);
            parent.replaceKey("/Last", items[kids.back()]);
            parent.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
            return count;
        };
    link(outlines, roots);
    catalog.replaceKey("/Outlines", outlines);
    catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    if (options.dest == DestStyle::NamedDests) catalog.replaceKey("/Dests", pdf.makeIndirectObject(dests));
    if (options.dest == DestStyle::NameTree) {
        QPDFObjectHandle flat = QPDFObjectHandle::newArray();
        // A single-node name tree needs its /Names pairs in ascending key order, which std::map
        // iteration provides.
        for (const auto& [key, dest] : treeDests) {  // std::map: byte order
            flat.appendItem(QPDFObjectHandle::newString(key));
            flat.appendItem(dest);
        }
        QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
        tree.replaceKey("/Names", flat);
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        names.replaceKey("/Dests", pdf.makeIndirectObject(tree));
        catalog.replaceKey("/Names", names);
    }

    if (!options.pageLabels.empty()) {
        QPDFObjectHandle nums = QPDFObjectHandle::newArray();
        // The ranges are written in the order given, not sorted by firstPage. A style character
        // such as 'D' becomes the name /D.
        for (const PageLabelRange& range : options.pageLabels) {
            QPDFObjectHandle label = QPDFObjectHandle::newDictionary();
            if (range.style != 0)
                label.replaceKey("/S", QPDFObjectHandle::newName(std::string("/") + range.style));
            if (!range.prefix.empty())
                label.replaceKey("/P", QPDFObjectHandle::newUnicodeString(range.prefix));
            // /St is left out for a start of 1, which is its default value.
            if (range.start != 1) label.replaceKey("/St", QPDFObjectHandle::newInteger(range.start));
            nums.appendItem(QPDFObjectHandle::newInteger(range.firstPage));
            nums.appendItem(label);
        }
        QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
        tree.replaceKey("/Nums", nums);
        catalog.replaceKey("/PageLabels", pdf.makeIndirectObject(tree));
    }

    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(collapse(doc.title)));
    info.replaceKey("/Producer", QPDFObjectHandle::newString("tavik testkit"));
    pdf.getTrailer().replaceKey("/Info", info);

    // The book's bytes are attached only after pages, outline and labels exist, and writePdf then
    // serializes the whole document.
    attachIndex(pdf, out.book.bytes, options.index, options.level, options.levelText);
    out.pdf = writePdf(pdf);
    return out;
}

}  // namespace testkit::pdf
