// Book writer: lays down book files byte for byte from a small text model,
// for tests, benchmarks and sample documents. It does not use the engine.
//
//   testkit::BookModel m;                       // header topic "LQATUS" by default
//   m.header = testkit::headerTopic({u"CTITLE=Sample book"});
//   m.topics.push_back(testkit::makeTopic(u"1", u"First", {u"Hello world"}));
//   testkit::Book b = testkit::writeBook(m);     // version 1.2, code page 500
//   b.save(path);                                // or b.saveEmbedded(path, 1000)
//   uint32_t hello = b.id(u"Hello");             // ids are named, never guessed
//
// ---------------------------------------------------------------------------
// Conventions (every fixture relies on them)
// ---------------------------------------------------------------------------
// File layout
//  * Pages are 4096 bytes; page p lies at byte (N + p - 1) * 4096 of the book,
//    N = BookOptions::blocksBefore (default 0). Block 0 starts with N as a
//    big-endian u16; the rest of the N blocks, every header byte the reader
//    does not use and every unused byte of a page are zeros.
//  * Page order: 1 header; 2 .. 1+T text pages (header topic first, then the
//    topics in order); then the continuation pages of T1, then those of T2;
//    then the word-list child pages. P counts them all; the image is exactly
//    (N + P) * 4096 bytes.
//  * Page 1, from byte 182 on, holds in this order: the 1-byte-code table
//    (N1 u16 word ids), the first part of T1, the first part of T2, the root
//    node of the word list. Layout gives every offset.
//  * Header fields written: version (16-19), N1 (20), N2 (21; 0 without 3-byte ids), P (22),
//    code table offset (34), highest cacheable 1-byte code (36, default
//    N1 - 1), root offset (38), X = number of words (44), T1 offset (52),
//    R (54), T1 count (56), first text page (58), T2 offset (60), topic
//    count (62), date mm/dd/yy (68, EBCDIC), code page (76: 1.1 and 1.2
//    only), time hh:mm:ss (78, EBCDIC); version 1.3 also the five tag ranges
//    (140-179, ten u32). Posting directory, relation chain, variant, partner
//    and compound fields stay 0 here; the add-on writers below fill them in
//    on a written book. Byte 8 (3-byte ids) is 0 unless the book has them.
//  * Dates and times go through the book's host table: code page 351 for
//    351 books, 500 for 500 and for 1.3 books.
// Versions and word encoding
//  * 1.0: host code page 351.  1.1: 351 or 500 (options.codePage; the field
//    may be written as 0 through codePageField, which a reader takes as 351).
//    1.2: 351 or 500.  1.3: UCS-2, every character a big-endian u16.
//  * Host words are stored through the reverse of host_codes.h's tables
//    (glibc iconv IBM500 / IBM037 plus the format's exceptions), so a reader
//    that maps the bytes back gets the very characters of the model.
// Words and families
//  * Words are 1 to 127 characters (but for an empty first marker word, see
//    below) and are given in exact case. A family is
//    a lower-case base word followed by its case variants (the distinct
//    spellings whose lower case is the base), with consecutive ids; the base
//    is in the list even when only a variant occurs in the text.
//  * Case mapping: 'A'-'Z' <-> 'a'-'z' and U+00C0-U+00DE (not U+00D7) <->
//    U+00E0-U+00FE (not U+00F7); U+00DF has no upper case; all other
//    characters are caseless. Keep fixture words inside this range.
//  * Families are sorted by their base's stored units (host bytes, or u16
//    for UCS-2), shorter first on a common prefix; variants of a family by
//    their stored units. Ids run from N1 * 256 in that order, so the last
//    2-byte id is X + N1 * 256 - 1.
//  * The first three ids (N1*256, +1, +2) are the spacing-marker words,
//    options.markerWords, by default U+0001, U+0001 U+0001 and
//    U+0001 U+0001 U+0001 (U+0001 is the one marker character every host
//    table can store). They must begin with a character below 4 and sort
//    before every other word; the writer refuses a model where they do not.
//    The first of them may be the empty word (a line can then carry a word
//    that renders as nothing); it is the one word of length 0 a book holds.
//    The first is also the joiner of prose pieces: a book whose prose has a
//    word of several pieces needs it to be one character below U+0002 (the
//    default), else the writer refuses the model.
//  * Every word of options.oneByteWords gets the 1-byte code of its index
//    (default N1 = 1: code 0 = " "); N1 is at most 240. Lines write such a
//    word as its 1-byte code, every other word as its big-endian 2-byte id
//    (or 3-byte id, below).
// 3-byte word ids (version 1.3 only; other versions refuse them)
//  * Used when options.twoByteIds is set or the vocabulary passes what 2-byte
//    ids below lead byte 0xFF hold. Families in sort order take 2-byte ids
//    while their last id stays within the cap (twoByteIds ids, else up to
//    0xFEFF); the rest, at least one family, take 3-byte ids from N2 << 16,
//    consecutive, in the same order. A family never straddles the two.
//  * N2 (header byte 21) = options.threeByteLead, else the lead byte after
//    the last 2-byte id's; every 2-byte id stays below N2 << 8 (refused
//    otherwise). Header byte 8 holds u32 1, bytes 50-51 the second list's
//    root page; X (44) counts the 2-byte ids only.
//  * The second list is a tree like the main one with 3-byte id fields; its
//    root node lies at byte 0 of its own page (shape options.treeLevels,
//    else {0} when it fits the page, else {3, 0}). Pages: after the main
//    list's child pages come the second root's page, then its child pages.
//  * Lines write a 3-byte id as its three big-endian bytes. The 1-byte-code
//    table holds 16-bit ids, so the marker and one-byte words must get
//    2-byte ids (refused otherwise). Tag ranges may span both lists.
// Word list (B-tree)
//  * A leaf entry starts at a family's base (its key) and holds whole
//    families: the key family's variants, then for each further family a
//    new-word item and its variants. A family never straddles two entries.
//  * Variant items use kind 0 (upper case, then c positions lowered) or
//    kind 2 (lower case, then c positions raised), whichever lists fewer
//    positions (kind 2 on a tie). New words use kind 3 when the previous base
//    is a prefix of the new word, else kind 1 keeping the common prefix (at
//    most 63 characters). A word that no single item can express (more than
//    63 characters to append) starts a new leaf entry.
//  * Leaf entries close after options.familiesPerLeafEntry families (default
//    8) or when their bytes would pass 1000.
//  * Tree shape, options.treeLevels from the root down, ending in 0:
//      {0}        root leaf node in page 1;
//      {3, 0}     root of level 3 in page 1, each entry naming a leaf page;
//      {1, 0}, {2, 1, 0}, {5, 4, 3, 0}, {3, 2, 1, 0} ... inline levels: an
//                 entry of level 1, 2, 4 or 5 holds a node of the next lower
//                 level in its data; level 3 entries name a child page whose
//                 node (any level, 0 to 5) carries its own 4-byte head,
//                 so {3, 3, 0} or {3, 5, 4, 3, 0} chain pages deeper.
//    Empty (default): {0} when the root fits in page 1, else {3, 0}.
//    options.entriesPerNode (0 = as many as fit) caps every non-root node.
// Lines, records and topics
//  * A record is written whole in one text page; a new text page starts when
//    the next record does not fit or options.recordsPerPage is reached.
//  * A text line starts with the word " " (one blank); a heading line is the
//    one word "SH" + id (version 1.3: "sh." + id); a title line is "ST1"
//    followed by the title words. Other tagged lines (index "SI...",
//    reference "SR...", reflow "cz...") are built with taggedLine().
//  * Text and title lines (textLine, titleLine, makeTopic) are prose: in
//    1.0-1.2 books the writer cuts each blank-separated word after the tag
//    as the engine's query lexer cuts a query word (indexPieces): runs of
//    word characters (letters and digits of the C.UTF-8 locale, the classes
//    of the engine's character tables) and separator characters; the pieces
//    of one word are joined by the joiner, the first marker word, which
//    renders by taking back the blank before it and leaving none after it.
//    So "here-document," is written here J - J document J , and renders as
//    printed, and a reader who types here-document finds it. 1.3 books keep
//    prose words whole (their query side takes such a word whole) unless
//    options.cutProse asks otherwise. A prose line of more than 255 words,
//    pieces and joiners counted, is refused (a reader takes no more). Lines from taggedLine, controlLine and
//    rawLine are written word for word, whatever their length.
//  * A control line whose first word, lower-cased, begins with " ", "si",
//    "st", "sr", "sh" or "cz" is refused unless built by one of the tag
//    helpers (Line::tagged), so fixtures cannot make tag lines by accident.
//  * The header topic (topic 0) is by default one record: the line "LQATUS"
//    (one word beginning with 'L', the lexicon name), then its control
//    lines ("CTITLE=..."). Control lines are split into words at blanks.
//  * T1 entry i = first record of text page i; T2 entry t = first record of
//    topic t (an empty topic gets the number of the next record, R + 1 at
//    the end). Chained-table parts: the first lies in page 1 and holds at
//    most 256 entries, each further one fills its own page (up to 2046);
//    options.chainPartEntries caps every part, so small fixtures can chain.
// ---------------------------------------------------------------------------
// Add-on writers work on a written Book, appending pages and setting the
// header fields: book_tables.h (relation, variant and partner tables),
// book_relations.h (the relation table of a book's inflected forms, from the
// linguistic library), book_postings.h (postings), book_compound.h (compound
// table), book_v3.h (version 3 offsets, occurrence lists and directories,
// 2- and 3-byte ids). writeBook alone gives a raw book without postings or
// relations (for tests of what a book lacks); what makes a book from source
// topics as an indexer would (pdf/book_pdf.h: writeBookPdf, writeSourceBook,
// the sample and tavik-embed --topics) adds its relation table and postings.
// Limits of the format, each refused by name: 65,535 topics, 65,534 records,
// 65,535 pages, a record of 4,092 bytes (with its length) in a text page,
// 2-byte word ids up to 65,535 (65,536 - N1 * 256 words) in books before
// 1.3, and 3-byte ids up to 0xFFFFFF.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

using Word = std::u16string;

inline constexpr unsigned kPageSize = 4096;

enum class BookVersion : uint8_t { v1_0, v1_1, v1_2, v1_3 };

// ----- text model -----------------------------------------------------------

struct Line {
    enum class Kind : uint8_t {
        Words,    // the words, in exact case
        Heading,  // words = {id}; written as "SH" + id, or "sh." + id in 1.3
        Raw,      // raw = the token bytes, written as they are
    };
    Kind kind = Kind::Words;
    std::vector<Word> words;
    std::vector<uint8_t> raw;
    bool tagged = false;  // may open with a tag word (" ", si, st, sr, sh, cz)
    bool prose = false;   // words after the first are cut into indexPieces
};

struct Record {
    std::vector<Line> lines;
};

struct Topic {
    std::vector<Record> records;
};

// Splits at blanks (runs of blanks count once; none kept).
std::vector<Word> splitWords(std::u16string_view text);

// True for the characters the engine's query lexer keeps inside a word
// (letters and digits); every other character but the blank separates.
bool isWordChar(char16_t c);

// One blank-free word of prose as an indexer writes it, piece by piece, as
// the engine's lexer reads the same characters typed as a query: a run of
// word characters with the single separators between them that a word
// character follows (e-mail: e, -, mail), and any other run of one repeated
// separator (--, ...) as one piece. "file.txt." gives file . txt . ; a
// piece is at most 127 characters.
std::vector<Word> indexPieces(std::u16string_view word);

Line textLine(std::u16string_view text);        // " " then the words of text (prose)
Line headingLine(std::u16string_view id);       // "SH" + id (1.3: "sh." + id)
Line titleLine(std::u16string_view title);      // "ST1" then the title words (prose)
Line controlLine(std::u16string_view text);     // words of text; tag-like refused
Line taggedLine(std::vector<Word> words);       // any words, tag check off
Line rawLine(std::vector<uint8_t> tokenBytes);  // token bytes as they are, for
                                                // damaged or unusual lines

// Topic with one record {heading, title, first paragraph}, then one record per
// further paragraph (each a text line). No paragraphs: {heading, title}.
Topic makeTopic(std::u16string_view id, std::u16string_view title,
                const std::vector<std::u16string>& paragraphs = {});

// Header topic: one record, the line {lexWord}, then one control line each.
Topic headerTopic(const std::vector<std::u16string>& controlLines = {},
                  std::u16string_view lexWord = u"LQATUS");

struct BookModel {
    Topic header = headerTopic();  // topic 0
    std::vector<Topic> topics;     // topics 1 .. n
    std::vector<Word> extraWords;  // put in the word list without occurring in a line
};

// ----- options --------------------------------------------------------------

struct BookOptions {
    BookVersion version = BookVersion::v1_2;
    uint16_t codePage = 500;                    // 1.1 / 1.2 words: 351 or 500
    std::optional<uint16_t> codePageField;      // bytes 76-77 as written (default:
                                                // codePage for 1.1/1.2, else 0)
    uint16_t blocksBefore = 0;                  // N
    std::vector<Word> oneByteWords = {u" "};    // code f = oneByteWords[f]
    std::optional<uint16_t> highestCachedCode;  // bytes 36-37; default N1 - 1
    std::array<Word, 3> markerWords = {u"\u0001", u"\u0001\u0001", u"\u0001\u0001\u0001"};
    std::string date = "01/02/26";      // 8 characters, written in EBCDIC
    std::string time = "03:04:05";      // 8 characters, written in EBCDIC
    std::vector<uint8_t> treeLevels;    // root .. 0; empty = automatic
    unsigned familiesPerLeafEntry = 8;  // at least 1
    unsigned entriesPerNode = 0;        // 0 = as many as fit
    unsigned chainPartEntries = 0;      // 0 = 256 in page 1, 2046 per page
    unsigned recordsPerPage = 0;        // 0 = as many as fit
    // Version 1.3: 3-byte word ids (see Conventions). twoByteIds caps the
    // 2-byte ids (0 = no cap: 3-byte ids only when the vocabulary needs
    // them); threeByteLead is N2 (0 = the lead byte after the last 2-byte
    // id's).
    unsigned twoByteIds = 0;
    uint8_t threeByteLead = 0;
    // Prose words cut into pieces (see Lines): by default in 1.0-1.2 books
    // and not in 1.3 books.
    std::optional<bool> cutProse;
};

// ----- layout record ----------------------------------------------------------
// Where the writer put things, so that a test can name an id or break one
// field at a time. Engine tests work their expected results out by hand and
// use these values only to name what they mean.

struct ChainPlace {
    uint16_t headerOffset = 0;         // first part, in page 1
    std::vector<uint16_t> pages;       // page of each part: 1, then continuations
    std::vector<uint16_t> partCounts;  // entries in each part
    std::vector<uint16_t> entries;     // all entries, entry i at index i - 1
};

struct RecordPlace {
    uint16_t textPage;  // 1-based index into the text pages (T1 numbering)
    uint16_t page;      // book page number
    uint16_t offset;    // byte of the record's length prefix in that page
    uint16_t length;    // bytes after the prefix
    uint16_t topic;     // 0 for the header topic
};

struct LeafEntryPlace {
    Word key;          // the entry's key word (a family base)
    uint32_t firstId;  // id of the key word
    uint32_t lastId;   // id of the entry's last word
    uint16_t page;     // page of the entry's length prefix (1 = header page)
    uint16_t offset;   // byte of the entry's length prefix in that page
};

struct WordInfo {
    Word text;
    uint32_t id;
    uint32_t base;  // id of the family's base word (== id for a base)
};

struct TagRange {
    uint32_t first = 0;  // 0/0 when no word begins with the tag
    uint32_t last = 0;   // last id of the last family, variants included
};

struct Layout {
    uint16_t blocksBefore = 0;  // N
    uint16_t pageCount = 0;     // P
    uint16_t encoding = 0;      // 351, 500, or 1 (UCS-2)
    uint8_t n1 = 0;
    uint16_t codeTableOffset = 0;
    ChainPlace t1, t2;
    uint16_t firstTextPage = 0;
    uint16_t textPageCount = 0;
    std::vector<RecordPlace> records;  // record r at index r - 1
    uint16_t rootOffset = 0;           // in page 1
    uint16_t page1End = 0;             // first byte of page 1 no table uses
    std::vector<uint8_t> treeLevels;   // shape actually written
    std::vector<uint16_t> wordPages;   // child pages, in key order
    std::vector<LeafEntryPlace> leafEntries;
    std::vector<WordInfo> words;        // id order, from N1 * 256
    uint32_t firstId = 0;               // N1 * 256
    uint32_t lastId = 0;                // X + N1 * 256 - 1
    std::array<TagRange, 5> tagRanges;  // " ", "SI", "ST", "SR", "SH"
    // 3-byte ids (all 0 without them). leafEntries, wordPages and words
    // continue with the second list after the main list's.
    uint8_t n2 = 0;         // header byte 21
    uint32_t firstId3 = 0;  // N2 << 16
    uint32_t lastId3 = 0;
    uint16_t root3Page = 0;            // header bytes 50-51
    std::vector<uint8_t> treeLevels3;  // shape of the second list
};

// ----- the written book ---------------------------------------------------------

struct BookRange {
    uint32_t offset;
    uint32_t length;
};

class Book {
public:
    std::vector<uint8_t> bytes;  // the whole book, (N + P) * 4096 bytes
    Layout layout;
    std::map<Word, uint32_t> wordIds;  // layout.words indexed by exact text

    // Id of a word in exact case; throws std::out_of_range when absent.
    uint32_t id(std::u16string_view word) const;
    // Token bytes of a word as lines carry it (1-byte code, 2- or 3-byte id).
    std::vector<uint8_t> token(std::u16string_view word) const;

    // Byte index of (page, offset) in bytes; page 1 is the header page.
    size_t at(uint16_t page, uint16_t offset) const;
    uint8_t byte(uint16_t page, uint16_t offset) const { return bytes.at(at(page, offset)); }
    uint16_t u16(uint16_t page, uint16_t offset) const;
    // Corruption helpers: overwrite one field of the image (big-endian).
    void putByte(uint16_t page, uint16_t offset, uint8_t v);
    void putU16(uint16_t page, uint16_t offset, uint16_t v);
    void putU32(uint16_t page, uint16_t offset, uint32_t v);
    // Appends a zeroed page for an add-on writer, raising the header's page
    // count; returns its number. Throws std::invalid_argument past page 65535.
    uint16_t appendPage();

    void save(const std::string& path) const;
    // Writes offset fill bytes, the book, then tail fill bytes; returns the
    // book's range for the open call.
    BookRange saveEmbedded(const std::string& path, uint32_t offset, uint32_t tail = 0,
                           uint8_t fill = 0x5A) const;
};

// Throws std::invalid_argument for a model or options it cannot write.
Book writeBook(const BookModel& model, const BookOptions& options = {});

// ----- encoders (exposed for tests) -------------------------------------------------

namespace enc {

Word lower(std::u16string_view w);
Word upper(std::u16string_view w);

// Length prefix: one byte below 240, else ((240 + (n >> 8)), n & 0xFF);
// longForm writes the two-byte form for any n. n above 4095 throws.
void putLength(std::vector<uint8_t>& out, unsigned n, bool longForm = false);

// Stored units of a word: host bytes (encoding 351 / 500) or big-endian u16
// (encoding 1). Throws for a character the encoding cannot store.
std::vector<uint8_t> storeWord(uint16_t encoding, std::u16string_view w);

// The encoding of a book's words under these options: 351 or 500 (the host
// code page), or 1 (UCS-2) for version 1.3.
uint16_t wordEncoding(const BookOptions& options);

// Whether the encoding stores the character (UCS-2 stores the BMP).
bool canStore(uint16_t encoding, char32_t c);

// The plain character that stands for a typographic one where a book's code
// page lacks it, read as the plug-in reads pages and bookmark titles:
// quotation marks (' and "), hyphens, dashes and the minus sign (-), angle
// brackets (< and >). 0 for any other character.
char16_t plainCounterpart(char32_t c);

// "U+" and the character's code in hex, four digits at least: U+201C.
std::string codePointName(char32_t c);

// Case-variant item turning base (lower case) into variant; throws when no
// item with at most 63 positions does.
std::vector<uint8_t> variantItem(std::u16string_view base, std::u16string_view variant);

// New-word item from the previous word (its lower case is kept) to word;
// nullopt when no single item can express it.
std::optional<std::vector<uint8_t>> newWordItem(uint16_t encoding, std::u16string_view prev,
                                                std::u16string_view word);

}  // namespace enc

}  // namespace testkit
