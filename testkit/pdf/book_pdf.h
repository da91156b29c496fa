// PDFs that carry a book: one source document becomes both a book (through
// the book writer) and a PDF whose pages show the topics, whose outline has
// one bookmark per topic and whose catalog holds the book.
//
//   testkit::pdf::SourceDocument doc;
//   doc.title = "Sample";
//   doc.topics = {{"1", "Chapter", {"First paragraph."}},
//                 {"1.1", "Section", {"Text of the section."}}};
//   auto made = testkit::pdf::writeBookPdf(doc);
//   made.savePdf("sample.pdf");              // made.book.save("sample.book")
//
// Conventions the readers of these files rely on
//  * Topic ids are paths of parts separated by "."; topics come in document
//    order. A topic's parent is the nearest earlier topic whose id is a
//    proper prefix of its own at a "." (for a first part p that is not a
//    topic, the topic "p.0" stands in for it); topics without one are top
//    level.
//  * Book: header topic {lexiconWord, "CTITLE=" + title, extra control
//    lines}; each source topic becomes one topic: a first record {heading
//    "SH"+id, title "ST1"+title words, the first paragraph's lines}, then one
//    record per further paragraph (a long paragraph is cut into records of at
//    most kLinesPerRecord lines, and before a record would outgrow its text
//    page). Every printed line of a paragraph is one text line " " + its
//    words as printed; the book writer cuts them at separator characters as
//    the engine cuts a query ("Definitions." is Definitions, joiner, "."),
//    so every printed word can be typed and found, and each line, the title
//    line too, renders exactly as printed.
//  * The book has postings (PdfOptions::postings) and a relation table of
//    its words' inflected forms (PdfOptions::relations), as an indexer
//    writes it; a raw book without them is there for the tests that need one.
//  * Pages (US Letter, 612 x 792): Courier 10 pt on a 12 pt leading, left
//    margin 72, first baseline at 720, at most kLinesPerPage lines, at most
//    kColumns characters on a line (a longer word gets a line of its own).
//    A topic's title is one line in Courier-Bold; one blank line comes before
//    it unless it opens a page, and a title with fewer than two lines left
//    below it starts a new page. A blank line separates paragraphs. Topics
//    run on over as many pages as they need. Page text uses WinAnsiEncoding.
//  * Outline: one bookmark per topic, titled with the topic's title, nested
//    as the ids are, all open; its destination is the topic's title line
//    ([page /XYZ 72 top 0]), in the form that DestStyle names.
//  * Page labels: a catalog /PageLabels number tree with one /Nums entry per
//    PdfOptions::pageLabels range, when there are any.
//  * Catalog: the book under "dovkTessarinIndex" and the level text under
//    "dovkFIXLEVEL", in the forms of index_catalog.h.
//  * Output: streams are written as they are (no compression is added, no
//    filter removed), no object streams, deterministic /ID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book_postings.h"
#include "book_writer.h"
#include "index_catalog.h"

namespace testkit::pdf {

inline constexpr int kColumns = 78;       // characters on a printed line
inline constexpr int kLinesPerPage = 54;  // printed lines on a page
inline constexpr int kLinesPerRecord = 20;
inline constexpr double kPageWidth = 612, kPageHeight = 792;
inline constexpr double kLeft = 72, kTop = 720, kFontSize = 10, kLeading = 12;

// Texts are UTF-8; page text is limited to what WinAnsiEncoding can show
// (anything else prints as '?'), book words to what the book's code page
// can store (the writer refuses the rest).
struct SourceTopic {
    std::string id;
    std::string title;
    std::vector<std::string> paragraphs;  // blanks and line ends are collapsed
};

struct SourceDocument {
    std::string title;  // /Info /Title and "CTITLE=" of the book
    std::vector<SourceTopic> topics;
    std::u16string lexiconWord = u"LQATENGL";       // first line of the header topic
    std::vector<std::u16string> extraControlLines;  // after "CTITLE="
};

// How a bookmark names its page.
enum class DestStyle {
    Array,       // /Dest [page /XYZ x y 0]
    GoToAction,  // /A << /S /GoTo /D [page ...] >>
    NamedDests,  // /Dest /name, catalog /Dests /name << /D [page ...] >>
    NameTree,    // /Dest (string), catalog /Names /Dests name tree -> [page ...]
};

// One range of a /PageLabels number tree: from page `firstPage` (0-based)
// on, labels are prefix + the number from `start` on in `style` ('D'
// decimal, 'R'/'r' roman, 'A'/'a' letters, 0 for the prefix alone).
struct PageLabelRange {
    int firstPage = 0;
    char style = 'D';
    std::string prefix;  // UTF-8
    int start = 1;
};

struct PdfOptions {
    IndexForm index = IndexForm::Plain;
    LevelForm level = LevelForm::String;
    std::string levelText = "1";
    DestStyle dest = DestStyle::Array;
    testkit::BookOptions book;
    bool postings = true;  // false: a raw book without postings
                           // (1.3 books have none yet)
    testkit::PostingOptions postingOptions;
    // The relation table (book_relations.h): each word related to its base
    // forms among the book's words, from the dictionary of the book's
    // lexicon in `dictionaries` (empty: the project's manifests). No
    // manifest there for the lexicon: no table.
    bool relations = true;
    std::string dictionaries;
    std::vector<PageLabelRange> pageLabels;  // none: no /PageLabels
};

// Where a topic landed on the pages.
struct TopicPlace {
    std::string id;
    std::string title;
    int parent = -1;    // index of the parent topic, -1 for top level
    int firstPage = 0;  // 0-based page of the title line
    int lastPage = 0;   // 0-based page of the topic's last line
    double titleY = 0;  // baseline of the title line
};

struct BookPdf {
    testkit::Book book;
    testkit::PostingsLayout postings;  // empty for a raw book
    std::vector<uint8_t> pdf;
    std::vector<TopicPlace> topics;  // in document order
    int pageCount = 0;

    void savePdf(const std::string& path) const;
};

// Throws std::invalid_argument for a document it cannot lay out (no topics,
// an empty or duplicate id, an empty title) and whatever the book writer or
// qpdf throw.
BookPdf writeBookPdf(const SourceDocument& doc, const PdfOptions& options = {});

// The book alone, as writeBookPdf writes it (with its relation table and
// postings unless the options say not), for a PDF made elsewhere; postings, when given, receives
// their layout.
testkit::Book writeSourceBook(const SourceDocument& doc, const PdfOptions& options = {},
                              testkit::PostingsLayout* postings = nullptr);
// The same from a book model (bookModel's, changed by a test), with the
// relations of the dictionary of lexiconWord.
testkit::Book writeSourceBook(const testkit::BookModel& model, const std::u16string& lexiconWord,
                              const PdfOptions& options = {}, testkit::PostingsLayout* postings = nullptr);

// The book model alone (what writeBookPdf hands to the book writer).
testkit::BookModel bookModel(const SourceDocument& doc);

// Words of a printed line as the book indexes them: the pieces
// (testkit::indexPieces) of each blank-separated word, in order.
std::vector<std::u16string> indexWords(const std::string& utf8Line);

// Greedy wrap of a paragraph into printed lines of at most kColumns
// characters (UTF-8 characters are counted, not bytes).
std::vector<std::string> wrapParagraph(const std::string& paragraph);

// Parent of each topic by the id rule above (-1 for top level).
std::vector<int> topicParents(const std::vector<SourceTopic>& topics);

// UTF-8 decoded into code points; malformed bytes (overlong forms and
// encoded surrogates among them) become U+FFFD.
std::vector<char32_t> codePoints(const std::string& utf8);

std::u16string utf8ToU16(const std::string& utf8);

}  // namespace testkit::pdf
