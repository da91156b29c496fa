// The book writer proper: collects the words, gives ids, lays out the text
// pages, the chained tables and the word-list tree, and writes the header.
#include "book_writer.h"

#include "book_bytes.h"
#include "host_codes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>

namespace testkit {

// ----- the writer --------------------------------------------------------------------------

namespace {

using detail::fail;
using detail::lengthPrefixSize;
using detail::put16;
using detail::putId;
using detail::set16;
using detail::set32;
using detail::show;
using detail::startsWith;

// One family groups a lower-case base word with the spellings that share its stored units; the
// base gets an id and its variants get the ids that follow it.
struct Family {
    Word base;
    std::vector<uint8_t> baseUnits;
    std::vector<Word> variants;  // sorted by stored units
};

// One entry of some tree level, serialised without its length prefix.
struct Entry {
    // First id the entry covers: the base id of its first family.
    uint32_t id = 0;
    // Last id the entry covers: the base id plus the variant count of its last family.
    uint32_t lastId = 0;
    // Base word of the first family; a parent built over this entry copies it as its own key.
    Word key;
    std::vector<uint8_t> body;  // id, key length, key, data
    // Leaf entries inside, by index, with the offset of their length prefix
    // relative to this entry's own length prefix.
    std::vector<std::pair<size_t, size_t>> leaves;

    // Bytes the entry takes inside a node, with its length prefix counted.
    size_t fullSize() const { return lengthPrefixSize(body.size()) + body.size(); }
    // Appends prefix and body to out. For each leaf inside, it records that leaf's offset as base
    // plus the position in out. With base set to where out starts in its page, the recorded
    // offsets are page offsets.
    void appendTo(std::vector<uint8_t>& out, size_t base,
                  std::vector<std::pair<size_t, size_t>>& places) const {
        size_t start = out.size();
        enc::putLength(out, static_cast<unsigned>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        for (auto [leaf, rel] : leaves) places.emplace_back(leaf, base + (start + rel));
    }
};

// Builds one book from a model. Its members fill the layout step by step, and each step reads what
// the earlier ones produced.
class Writer {
public:
    Writer(const BookModel& m, const BookOptions& o) : model_(m), opt_(o) {}

    // The order is needed. The encoding and code count come first, then the words and their ids,
    // then the encoded lines that use those ids. The text page count decides where chain pages go.
    // The header tables claim page 1 before the tree root takes what is left.
    Book run() {
        checkOptions();
        collectWords();
        assignIds();
        buildLeafEntries();
        layOutText();
        planChains();
        placeHeaderTables();
        buildTree();
        emit();
        // lay_ refers into book_, so the layout moves out together with the bytes.
        return std::move(book_);
    }

private:
    const BookModel& model_;
    const BookOptions& opt_;
    Book book_;
    // Bound to book_.layout; this is correct only because book_ is declared, and so built, before
    // this member.
    Layout& lay_ = book_.layout;
    // Placeholder until checkOptions sets it from the options.
    uint16_t encoding_ = 500;
    uint16_t hostPage_ = 500;  // table for dates and times
    // Number of one-byte codes; the first word id is this count times 256.
    unsigned n1_ = 1;

    std::map<std::vector<uint8_t>, Family> families_;  // by base units
    std::map<Word, uint32_t> ids_;
    // Flags a one-byte code in tokenOf_. Ids stay at or below 0xFFFFFF, so the bit never collides
    // with an id.
    static constexpr uint32_t kOneByte = 0x80000000;
    std::unordered_map<Word, uint32_t> tokenOf_;  // 1-byte code | kOneByte, or the id
    std::unordered_set<Word> seen_;               // words collected so far
    std::vector<Entry> leafEntries_;
    std::vector<Entry> leafEntries3_;  // the second list's (3-byte ids)

    // Text.
    std::vector<std::vector<uint8_t>> textPages_;  // used bytes of each page
    // t1_ holds the 1-based number of the first record on each text page. t2_ holds the number of
    // the first record of each topic; header records count first.
    std::vector<uint16_t> t1_, t2_;

    // Chains: (entries per part) for T1 and T2, and the continuation pages.
    std::vector<uint16_t> t1Parts_, t2Parts_;

    // Page 1 space.
    std::vector<uint8_t> page1_ = std::vector<uint8_t>(kPageSize, 0);
    // Page 1 below this byte holds header fields; the tables and the tree root are claimed from
    // here on.
    size_t page1Used_ = 182;

    // Word pages.
    std::vector<std::vector<uint8_t>> wordPages_;
    // Set by planChains: the page after the text pages and the chain continuation pages.
    uint16_t firstWordPage_ = 0;
    size_t mainWordPages_ = 0;  // the main list's share of wordPages_

    // Decides heading spelling, prose cutting, the 3-byte-id rules and the tag-range header
    // fields.
    bool isV3() const { return opt_.version == BookVersion::v1_3; }

    // A heading id is stored as a word with the tag prefix. addWord lower-cases it for the family
    // base, so the base begins with "sh" in either version.
    Word expandHeading(const Word& id) const { return (isV3() ? u"sh." : u"SH") + id; }

    // The words a Words line is written with: prose words cut into pieces
    // and joined by the joiner (1.0-1.2, or as options.cutProse says), other
    // lines as they are.
    std::vector<Word> lineWords(const Line& l) const {
        // Cutting is on by default for versions 1.0 to 1.2 and off for 1.3, unless
        // options.cutProse says otherwise.
        if (!l.prose || !opt_.cutProse.value_or(!isV3())) return l.words;
        std::vector<Word> out;
        out.reserve(l.words.size() + l.words.size() / 2);
        for (size_t i = 0; i < l.words.size(); ++i) {
            // Word 0 is the line's tag and is never cut.
            if (i == 0) {
                out.push_back(l.words[0]);  // the tag
                continue;
            }
            std::vector<Word> pieces = indexPieces(l.words[i]);
            // A word that splits into two or more pieces needs a joiner. The first marker word
            // qualifies only as a single character below U+0002; an empty or longer marker word is
            // refused.
            if (pieces.size() > 1 && !(opt_.markerWords[0].size() == 1 && opt_.markerWords[0][0] < 2))
                fail("the first marker word " + show(opt_.markerWords[0]) + " cannot join the pieces of " +
                     show(l.words[i]));
            // The joiner goes only between pieces: pieces a, b, c become a, J, b, J, c.
            for (size_t k = 0; k < pieces.size(); ++k) {
                if (k) out.push_back(opt_.markerWords[0]);
                out.push_back(std::move(pieces[k]));
            }
        }
        // Counts words after joiners are added. A prose line of 100 words that each split in two
        // becomes 1 + 99×3 = 298 words and is refused.
        if (out.size() > 255)
            fail("a line of " + std::to_string(out.size()) +
                 " words (pieces and joiners); a line holds at most 255");
        return out;
    }

    // Validates the options and copies the settings the layout records. Later steps depend on
    // encoding_ and n1_ set here.
    void checkOptions() {
        const bool hostWords = opt_.version == BookVersion::v1_1 || opt_.version == BookVersion::v1_2;
        if (hostWords && opt_.codePage != 351 && opt_.codePage != 500)
            fail("host code page must be 351 or 500");
        encoding_ = enc::wordEncoding(opt_);
        // Dates and times use table 351 only when the word encoding is 351; every other encoding
        // uses 500.
        hostPage_ = encoding_ == 351 ? 351 : 500;
        // 240 codes give a first id of 61440, which still leaves 2-byte ids.
        if (opt_.oneByteWords.size() > 240) fail("more than 240 one-byte codes");
        n1_ = static_cast<unsigned>(opt_.oneByteWords.size());
        if (opt_.date.size() != 8 || opt_.time.size() != 8) fail("date and time take 8 characters each");
        if (opt_.familiesPerLeafEntry == 0) fail("familiesPerLeafEntry must be at least 1");
        lay_.blocksBefore = opt_.blocksBefore;
        lay_.encoding = encoding_;
        lay_.n1 = static_cast<uint8_t>(n1_);
    }

    // Repeated spellings are ignored through seen_. Only the caller may allow an empty word.
    void addWord(const Word& w, bool mayBeEmpty = false) {
        if (!seen_.insert(w).second) return;
        if ((w.empty() && !mayBeEmpty) || w.size() > 127)
            fail("word " + show(w) + " must have 1 to 127 characters");
        // Words whose lower-case forms store to the same units join one family, keyed by those
        // units.
        Word base = enc::lower(w);
        auto units = enc::storeWord(encoding_, base);
        // Called only so an unstorable variant fails now; the result is not used.
        enc::storeWord(encoding_, w);  // the variant must be storable too
        auto& fam = families_[units];
        // The first word to reach a family sets its base, which is the lower-case form rather than
        // the word itself.
        if (fam.base.empty()) {
            fam.base = base;
            fam.baseUnits = units;
        }
        // A word equal to its base adds no variant. A repeat of an existing variant is dropped as
        // well.
        if (w != base && std::find(fam.variants.begin(), fam.variants.end(), w) == fam.variants.end()) {
            // Called for its failure alone: a variant no item can express stops the build here
            // instead of in buildLeafEntries.
            enc::variantItem(base, w);  // refuse now what no item can express
            fam.variants.push_back(w);
        }
    }

    // Lines built as tags, and lines of other kinds, pass unchecked. An untagged Words line whose
    // first word, lower-cased, begins with a tag prefix or "cz" is refused.
    void checkLine(const Line& l) {
        if (l.kind != Line::Kind::Words || l.tagged || l.words.empty()) return;
        Word first = enc::lower(l.words.front());
        for (std::u16string_view tag : {u" ", u"si", u"st", u"sr", u"sh", u"cz"})
            if (startsWith(first, tag))
                fail("control line opens with the tag-like word " + show(l.words.front()) +
                     " (build tag lines with the tag helpers)");
    }

    // Marker words go in first, then one-byte words, extra words, and the header and topic lines.
    // seen_ keeps each spelling to a single entry.
    void collectWords() {
        // The first marker word may be the empty word (it sorts first).
        for (size_t i = 0; i < opt_.markerWords.size(); ++i) addWord(opt_.markerWords[i], i == 0);
        for (const auto& w : opt_.oneByteWords) addWord(w);
        for (const auto& w : model_.extraWords) addWord(w);
        auto topic = [&](const Topic& t) {
            for (const auto& r : t.records)
                for (const auto& l : r.lines) {
                    checkLine(l);
                    // A heading contributes only its expanded word, never the bare id.
                    if (l.kind == Line::Kind::Heading) {
                        if (l.words.size() != 1) fail("a heading line holds one id");
                        addWord(expandHeading(l.words[0]));
                    } else if (l.kind == Line::Kind::Words) {
                        // An empty word in a line passes only when the first marker word is empty,
                        // and that word was already collected.
                        for (const auto& w : lineWords(l)) addWord(w, opt_.markerWords[0].empty());
                    }
                }
        };
        topic(model_.header);
        for (const auto& t : model_.topics) topic(t);
    }

    // Checks the marker words, then numbers every family in stored-unit order. It decides whether
    // 3-byte ids are used, builds the token map, and finds the five tag ranges.
    void assignIds() {
        // Marker words: bases of their own, first three in the order given.
        std::vector<std::vector<uint8_t>> markerUnits;
        for (const auto& w : opt_.markerWords) {
            // An empty marker word is allowed only in the first slot, checked by address.
            // Non-empty marker words must start below U+0004.
            if (w.empty() ? &w != &opt_.markerWords[0] : w[0] >= 4)
                fail("marker word " + show(w) + " must begin below U+0004 (only the first may be empty)");
            if (enc::lower(w) != w) fail("marker word " + show(w) + " must be its own lower case");
            markerUnits.push_back(enc::storeWord(encoding_, w));
        }
        // The three lowest families in unit order must be exactly the first three marker words, in
        // the given order.
        auto it = families_.begin();
        for (size_t i = 0; i < 3; ++i, ++it)
            if (it == families_.end() || it->first != markerUnits[i])
                fail("the marker words must sort before every other word, in their order");
        uint32_t next = n1_ * 256;
        lay_.firstId = next;
        size_t total = 0;
        // Variants are numbered in stored-unit order. total counts every word, bases and variants
        // alike.
        for (auto& [units, fam] : families_) {
            std::sort(fam.variants.begin(), fam.variants.end(), [&](const Word& a, const Word& b) {
                return enc::storeWord(encoding_, a) < enc::storeWord(encoding_, b);
            });
            total += 1 + fam.variants.size();
        }
        // 3-byte ids: asked for, or needed by a 1.3 vocabulary.
        const bool three = opt_.twoByteIds || opt_.threeByteLead || (isV3() && next + total - 1 > 0xFFFF);
        if (three && !isV3()) fail("3-byte word ids are for version 1.3 books");
        // Highest id the 2-byte list may use. With twoByteIds = 100 and first id 2560 it is 2659.
        // Otherwise it is 0xFEFF under 3-byte ids and 0xFFFF without them.
        const uint32_t cap = opt_.twoByteIds ? next + opt_.twoByteIds - 1 : three ? 0xFEFF : 0xFFFF;
        uint32_t last2 = 0;
        for (auto& [units, fam] : families_) {
            // A family is never split between the lists. It moves whole once its last id would
            // pass the cap.
            if (three && next != 0 && next + fam.variants.size() > cap) {
                // This family and all after it go to the second list.
                if (last2 == 0) {
                    // Done once, at the first family that moves. After that, next stays above the
                    // cap and later families simply continue with 3-byte ids.
                    last2 = next - 1;
                    if (last2 < lay_.firstId) fail("3-byte ids leave no 2-byte id");
                    // The lead byte defaults to the next high byte after the last 2-byte id. With
                    // last id 0x9F3C the lead is 0xA0 and the 3-byte ids start at 0xA00000.
                    const unsigned lead = opt_.threeByteLead ? opt_.threeByteLead : (last2 >> 8) + 1;
                    if (lead > 0xFF || (last2 >> 8) >= lead)
                        fail("2-byte id " + std::to_string(last2) +
                             " reaches the first lead byte of 3-byte ids");
                    lay_.n2 = static_cast<uint8_t>(lead);
                    next = uint32_t(lead) << 16;
                    lay_.firstId3 = next;
                }
            }
            // The base and its variants take consecutive ids, and all record the base id. A base
            // at 2560 with two variants gives 2560, 2561 and 2562, each with base 2560.
            uint32_t base = next;
            ids_[fam.base] = next;
            lay_.words.push_back({fam.base, next++, base});
            for (const auto& v : fam.variants) {
                ids_[v] = next;
                lay_.words.push_back({v, next++, base});
            }
        }
        if (three && last2 == 0) fail("the cap on 2-byte ids leaves no word for 3-byte ids");
        if (three) {
            lay_.lastId3 = next - 1;
            if (lay_.lastId3 > 0xFFFFFF) fail("3-byte word ids run past 0xFFFFFF");
            // next falls back to the end of the 2-byte list, so the check below and lastId
            // describe 2-byte ids only.
            next = last2 + 1;
        }
        if (next - 1 > 0xFFFF)
            fail("the book has " + std::to_string(next - lay_.firstId) + " words; with " +
                 std::to_string(n1_) + " one-byte codes its 2-byte word ids hold at most " +
                 std::to_string(0x10000 - lay_.firstId));
        // Codes are written as 16-bit ids in the code table, so their words must have 2-byte ids.
        for (const auto& w : opt_.oneByteWords)
            if (ids_.at(w) > 0xFFFF) fail("one-byte word " + show(w) + " would get a 3-byte id");
        if (three && ids_.at(opt_.markerWords[2]) > 0xFFFF) fail("the marker words must get 2-byte ids");
        book_.wordIds = ids_;
        // Token of each word as lines carry it: its 1-byte code (the first
        // that names it) or its id.
        tokenOf_.reserve(ids_.size());
        for (const auto& [w, id] : ids_) tokenOf_.emplace(w, id);
        // Walks backwards so that, for a word listed twice, the lower code overwrites the higher
        // one.
        for (size_t f = opt_.oneByteWords.size(); f-- > 0;)
            tokenOf_[opt_.oneByteWords[f]] = kOneByte | uint32_t(f);
        lay_.lastId = next - 1;
        // Tag ranges: families whose base begins with the tag (lower case).
        const std::u16string_view tags[5] = {u" ", u"si", u"st", u"sr", u"sh"};
        for (size_t k = 0; k < 5; ++k)
            for (size_t i = 0; i < lay_.words.size(); ++i) {
                const auto& w = lay_.words[i];
                if (w.id == w.base && startsWith(w.text, tags[k])) {
                    if (lay_.tagRanges[k].first == 0) lay_.tagRanges[k].first = w.id;
                    size_t j = i;
                    while (j + 1 < lay_.words.size() && lay_.words[j + 1].base == w.id) ++j;
                    lay_.tagRanges[k].last = lay_.words[j].id;
                }
            }
    }

    // Packs families into leaf entries. An entry opens with id, key length and stored key, and
    // later families append a new-word item before their variant items. A new entry starts when
    // familiesPerLeafEntry is reached, when the id crosses between 2-byte and 3-byte lists, or
    // when the body would pass 1000 bytes.
    void buildLeafEntries() {
        Entry cur;
        unsigned fams = 0;
        Word prev;  // current word of the entry being built
        auto close = [&] {
            if (fams == 0) return;
            (cur.id > 0xFFFF ? leafEntries3_ : leafEntries_).push_back(std::move(cur));
            cur = Entry{};
            fams = 0;
        };
        for (const auto& [units, fam] : families_) {
            uint32_t baseId = ids_.at(fam.base);
            std::vector<uint8_t> items;
            std::optional<std::vector<uint8_t>> head;
            // Compares the new family with the open entry, so entries never mix the two id lists.
            const bool sameList = (baseId > 0xFFFF) == (cur.id > 0xFFFF);
            if (fams > 0 && fams < opt_.familiesPerLeafEntry && sameList)
                head = enc::newWordItem(encoding_, prev, fam.base);
            for (const auto& v : fam.variants) {
                auto it = enc::variantItem(fam.base, v);
                items.insert(items.end(), it.begin(), it.end());
            }
            // Dropping the head forces a new entry, which keeps any merged entry body at 1000
            // bytes or less.
            if (head && cur.body.size() + head->size() + items.size() > 1000) head.reset();
            if (!head) {
                close();
                cur.id = baseId;
                cur.key = fam.base;
                putId(cur.body, baseId);
                cur.body.push_back(static_cast<uint8_t>(fam.base.size()));
                auto key = enc::storeWord(encoding_, fam.base);
                cur.body.insert(cur.body.end(), key.begin(), key.end());
            } else {
                cur.body.insert(cur.body.end(), head->begin(), head->end());
            }
            cur.body.insert(cur.body.end(), items.begin(), items.end());
            cur.lastId = baseId + static_cast<uint32_t>(fam.variants.size());
            // The next family's new-word item is built from the last word stored, which is the
            // last variant if there is one.
            prev = fam.variants.empty() ? fam.base : fam.variants.back();
            ++fams;
        }
        close();
        // Each leaf entry first lists itself at offset 0. The main list's entries come first, so
        // second-list indices continue after them, matching the order tryShape fills
        // lay_.leafEntries.
        for (size_t i = 0; i < leafEntries_.size(); ++i) leafEntries_[i].leaves = {{i, 0}};
        for (size_t i = 0; i < leafEntries3_.size(); ++i)
            leafEntries3_[i].leaves = {{leafEntries_.size() + i, 0}};
    }

    // A Raw line's bytes are used as given. Other lines give each word's one-byte code if it has
    // one, else its id. The result is the token bytes behind a length prefix.
    std::vector<uint8_t> encodeLine(const Line& l) {
        std::vector<uint8_t> tokens;
        if (l.kind == Line::Kind::Raw) {
            tokens = l.raw;
        } else {
            std::vector<Word> words =
                l.kind == Line::Kind::Heading ? std::vector<Word>{expandHeading(l.words[0])} : lineWords(l);
            for (const auto& w : words) {
                const uint32_t t = tokenOf_.at(w);
                if (t & kOneByte)
                    tokens.push_back(static_cast<uint8_t>(t));
                else
                    putId(tokens, t);
            }
        }
        std::vector<uint8_t> out;
        enc::putLength(out, static_cast<unsigned>(tokens.size()));
        out.insert(out.end(), tokens.begin(), tokens.end());
        return out;
    }

    // Encodes every record, with header records as topic 0, and packs them in order into text
    // pages after a 4-byte page head. It fills the record places, t1_ and t2_.
    void layOutText() {
        struct Rec {
            std::vector<uint8_t> bytes;  // prefix and body
            uint16_t length;             // body
            uint16_t topic;
        };
        std::vector<Rec> records;
        auto topic = [&](const Topic& t, uint16_t number) {
            for (const auto& r : t.records) {
                std::vector<uint8_t> body;
                for (const auto& l : r.lines) {
                    auto b = encodeLine(l);
                    body.insert(body.end(), b.begin(), b.end());
                }
                const size_t size = lengthPrefixSize(body.size()) + body.size();
                // A record must fit one page beside the 4-byte head; records never cross pages.
                if (size + 4 > kPageSize)
                    fail("a record of topic " + std::to_string(number) + " takes " + std::to_string(size) +
                         " bytes; a text page holds at most 4092");
                std::vector<uint8_t> rec;
                rec.reserve(size);
                enc::putLength(rec, static_cast<unsigned>(body.size()));
                rec.insert(rec.end(), body.begin(), body.end());
                records.push_back({std::move(rec), static_cast<uint16_t>(body.size()), number});
            }
        };
        topic(model_.header, 0);
        if (model_.topics.size() > 0xFFFF)
            fail("the model has " + std::to_string(model_.topics.size()) +
                 " topics; a book holds at most 65535");
        for (size_t t = 0; t < model_.topics.size(); ++t) {
            // Taken before the topic's records are added. An empty topic therefore names the next
            // record; for an empty last topic that is R + 1.
            t2_.push_back(static_cast<uint16_t>(records.size() + 1));
            topic(model_.topics[t], static_cast<uint16_t>(t + 1));
        }
        // Record numbers are 16 bits, and an empty last topic names record R + 1.
        if (records.size() > 0xFFFE)
            fail("the book has " + std::to_string(records.size()) + " records; a book holds at most 65534");
        unsigned onPage = 0;
        for (size_t r = 0; r < records.size(); ++r) {
            const auto& rec = records[r].bytes;
            // A new page starts when there is none yet, when the record would overflow the page,
            // or when recordsPerPage records are already on it. For example, recordsPerPage = 2
            // with 5 records gives pages holding 2, 2 and 1.
            bool full = textPages_.empty() || textPages_.back().size() + rec.size() > kPageSize ||
                        (opt_.recordsPerPage && onPage >= opt_.recordsPerPage);
            if (full) {
                // Head bytes stay 0 until emit writes the used size into bytes 2-3.
                textPages_.emplace_back(4, 0);
                t1_.push_back(static_cast<uint16_t>(r + 1));
                onPage = 0;
            }
            auto& page = textPages_.back();
            // The record's page within the text, its byte offset there (at least 4, past the
            // head), its body length and its topic. The book page is filled in below.
            lay_.records.push_back({static_cast<uint16_t>(textPages_.size()), 0,
                                    static_cast<uint16_t>(page.size()), records[r].length, records[r].topic});
            page.insert(page.end(), rec.begin(), rec.end());
            ++onPage;
        }
        lay_.firstTextPage = 2;
        lay_.textPageCount = static_cast<uint16_t>(textPages_.size());
        // Text pages follow page 1, so text page 1 is book page 2.
        for (auto& rp : lay_.records) rp.page = static_cast<uint16_t>(lay_.firstTextPage + rp.textPage - 1);
    }

    // The first part, kept in page 1, holds up to cap entries or 256. Later parts hold up to 2046,
    // so 4 + 2×2046 bytes fills a page. Count 600 with no cap gives {256, 344}; count 0 gives {0}.
    static std::vector<uint16_t> splitParts(size_t count, unsigned cap) {
        unsigned first = cap ? cap : 256, rest = cap ? std::min(cap, 2046u) : 2046u;
        std::vector<uint16_t> parts;
        parts.push_back(static_cast<uint16_t>(std::min<size_t>(count, first)));
        size_t left = count - parts[0];
        while (left > 0) {
            parts.push_back(static_cast<uint16_t>(std::min<size_t>(left, rest)));
            left -= parts.back();
        }
        return parts;
    }

    // Each chain's first part goes to page 1. Continuation pages follow the text pages, T1's
    // before T2's, and word pages come after them. With five text pages (2-6) and a 2-part T1, T1
    // continues on page 7 and word pages start at 8.
    void planChains() {
        t1Parts_ = splitParts(t1_.size(), opt_.chainPartEntries);
        t2Parts_ = splitParts(t2_.size(), opt_.chainPartEntries);
        uint16_t next = static_cast<uint16_t>(lay_.firstTextPage + textPages_.size());
        auto pages = [&](ChainPlace& c, const std::vector<uint16_t>& parts,
                         const std::vector<uint16_t>& entries) {
            c.partCounts = parts;
            c.entries = entries;
            c.pages.push_back(1);
            for (size_t i = 1; i < parts.size(); ++i) c.pages.push_back(next++);
        };
        pages(lay_.t1, t1Parts_, t1_);
        pages(lay_.t2, t2Parts_, t2_);
        firstWordPage_ = next;
    }

    // Hands out page 1 bytes in order. Nothing is ever given back.
    size_t claim(size_t n, const char* what) {
        if (page1Used_ + n > kPageSize) fail(std::string("page 1 has no room for ") + what);
        size_t at = page1Used_;
        page1Used_ += n;
        return at;
    }

    // Writes part k of a chain at p (count, next page, entries).
    static void writePart(uint8_t* p, const ChainPlace& c, size_t k) {
        size_t first = 0;
        for (size_t i = 0; i < k; ++i) first += c.partCounts[i];
        set16(p, c.partCounts[k]);
        set16(p + 2, k + 1 < c.pages.size() ? c.pages[k + 1] : 0);
        for (size_t i = 0; i < c.partCounts[k]; ++i) set16(p + 4 + 2 * i, c.entries[first + i]);
    }

    // The code table (one u16 id per code), then T1's and T2's first parts, claimed in this order
    // after the header bytes.
    void placeHeaderTables() {
        lay_.codeTableOffset = static_cast<uint16_t>(claim(2 * n1_, "the 1-byte-code table"));
        for (unsigned f = 0; f < n1_; ++f)
            set16(&page1_[lay_.codeTableOffset + 2 * f], ids_.at(opt_.oneByteWords[f]));
        lay_.t1.headerOffset = static_cast<uint16_t>(claim(4 + 2 * t1Parts_[0], "T1"));
        writePart(&page1_[lay_.t1.headerOffset], lay_.t1, 0);
        lay_.t2.headerOffset = static_cast<uint16_t>(claim(4 + 2 * t2Parts_[0], "T2"));
        writePart(&page1_[lay_.t2.headerOffset], lay_.t2, 0);
    }

    // Levels run from the root down to 0. Each is 0 to 5, only the last is 0, and each level below
    // a non-3 level is one lower. {3, 0}, {1, 0} and {3, 5, 4, 3, 0} pass; {2, 0} fails.
    static void checkShape(const std::vector<uint8_t>& c) {
        if (c.empty() || c.back() != 0) fail("a tree shape ends with level 0");
        for (size_t i = 0; i < c.size(); ++i) {
            if (c[i] > 5) fail("tree levels run from 0 to 5");
            if (i + 1 == c.size()) break;
            if (c[i] == 0) fail("level 0 is the last level");
            if (c[i] != 3 && c[i + 1] != c[i] - 1)
                fail("a level-3 entry names a page of any level; other levels nest level - 1");
        }
    }

    // The parent takes its first kid's id and key and its last kid's lastId. Its data is either
    // the given page number or the kids inline.
    Entry makeParent(const std::vector<Entry>& kids, size_t from, size_t to,
                     const std::vector<uint8_t>* data) {
        Entry e;
        e.id = kids[from].id;
        e.lastId = kids[to - 1].lastId;
        e.key = kids[from].key;
        putId(e.body, e.id);
        e.body.push_back(static_cast<uint8_t>(e.key.size()));
        auto key = enc::storeWord(encoding_, e.key);
        e.body.insert(e.body.end(), key.begin(), key.end());
        if (data) {
            e.body.insert(e.body.end(), data->begin(), data->end());
        } else {
            // Inline node: the children follow the key directly.
            size_t dataStart = e.body.size();
            std::vector<std::pair<size_t, size_t>> places;
            std::vector<uint8_t> bytes;
            for (size_t i = from; i < to; ++i) kids[i].appendTo(bytes, 0, places);
            e.body.insert(e.body.end(), bytes.begin(), bytes.end());
            // Measured on the finished body, so the leaf offsets of the inline kids stay relative
            // to this entry's own length prefix.
            size_t prefix = lengthPrefixSize(e.body.size());
            for (auto [leaf, rel] : places) e.leaves.emplace_back(leaf, prefix + dataStart + rel);
        }
        return e;
    }

    // Id bytes plus the key-length byte (3 for a 2-byte id, 4 for a 3-byte one) plus the stored
    // key. This is an inline parent's size before its kids.
    size_t parentHead(const Entry& first) const {
        return (first.id > 0xFFFF ? 4 : 3) + enc::storeWord(encoding_, first.key).size();
    }

    // Groups the entries of one level under entries of the level above.
    std::vector<Entry> groupUp(const std::vector<Entry>& kids, uint8_t parentLevel, uint8_t kidLevel) {
        std::vector<Entry> parents;
        size_t cap = opt_.entriesPerNode ? opt_.entriesPerNode : SIZE_MAX;
        size_t i = 0;
        while (i < kids.size()) {
            size_t j = i, size = parentLevel == 3 ? 4 : parentHead(kids[i]);
            size_t limit = parentLevel == 3 ? kPageSize : 4095;
            while (j < kids.size() && j - i < cap && size + kids[j].fullSize() <= limit)
                size += kids[j++].fullSize();
            // A kid too large for an empty parent cannot go anywhere.
            if (j == i) fail("a word-list entry does not fit its node; choose another tree shape");
            if (parentLevel == 3) {
                std::vector<uint8_t> page(kPageSize, 0);
                // Node head: the kids' level, 0, and a u16 size filled in below.
                std::vector<uint8_t> node = {kidLevel, 0, 0, 0};
                std::vector<std::pair<size_t, size_t>> places;
                for (size_t k = i; k < j; ++k) kids[k].appendTo(node, 0, places);
                set16(&node[2], node.size());
                std::copy(node.begin(), node.end(), page.begin());
                // Pages are numbered in creation order from firstWordPage_. Lower levels are
                // grouped first, so their pages get lower numbers.
                uint16_t pageNo = static_cast<uint16_t>(firstWordPage_ + wordPages_.size());
                wordPages_.push_back(std::move(page));
                lay_.wordPages.push_back(pageNo);
                // The node starts at byte 0 of its page, so offsets in node are page offsets.
                for (auto [leaf, off] : places)
                    lay_.leafEntries[leaf].page = pageNo,
                    lay_.leafEntries[leaf].offset = static_cast<uint16_t>(off);
                std::vector<uint8_t> data;
                put16(data, pageNo);
                parents.push_back(makeParent(kids, i, j, &data));
            } else {
                parents.push_back(makeParent(kids, i, j, nullptr));
            }
            i = j;
        }
        return parents;
    }

    // Lays the tree out with the given shape; false when the root does not fit.
    bool tryShape(const std::vector<uint8_t>& shape) {
        wordPages_.clear();
        lay_.wordPages.clear();
        lay_.leafEntries.clear();
        for (const auto* list : {&leafEntries_, &leafEntries3_})
            for (const auto& e : *list) lay_.leafEntries.push_back({e.key, e.id, e.lastId, 0, 0});
        std::vector<Entry> level = leafEntries_;
        for (size_t i = shape.size() - 1; i > 0; --i) level = groupUp(level, shape[i - 1], shape[i]);
        std::vector<uint8_t> root = {shape[0], 0, 0, 0};
        std::vector<std::pair<size_t, size_t>> places;
        // The base is the root's page-1 offset, so leaf offsets recorded here are page offsets.
        for (const auto& e : level) e.appendTo(root, page1Used_, places);
        // Pages built for this try remain in wordPages_ until the next try clears them.
        if (page1Used_ + root.size() > kPageSize) return false;
        set16(&root[2], root.size());
        lay_.rootOffset = static_cast<uint16_t>(page1Used_);
        std::copy(root.begin(), root.end(), page1_.begin() + static_cast<long>(page1Used_));
        for (auto [leaf, off] : places)
            lay_.leafEntries[leaf].page = 1, lay_.leafEntries[leaf].offset = static_cast<uint16_t>(off);
        lay_.treeLevels = shape;
        return true;
    }

    // The second list: its root at byte 0 of a page of its own, placed after
    // the main list's pages, then its child pages.
    bool trySecondShape(const std::vector<uint8_t>& shape) {
        const size_t mainPages = mainWordPages_;
        wordPages_.resize(mainPages);
        lay_.wordPages.resize(mainPages);
        lay_.root3Page = static_cast<uint16_t>(firstWordPage_ + wordPages_.size());
        wordPages_.emplace_back(kPageSize, 0);
        lay_.wordPages.push_back(lay_.root3Page);
        std::vector<Entry> level = leafEntries3_;
        for (size_t i = shape.size() - 1; i > 0; --i) level = groupUp(level, shape[i - 1], shape[i]);
        std::vector<uint8_t> root = {shape[0], 0, 0, 0};
        std::vector<std::pair<size_t, size_t>> places;
        for (const auto& e : level) e.appendTo(root, 0, places);
        if (root.size() > kPageSize) return false;
        set16(&root[2], root.size());
        std::copy(root.begin(), root.end(), wordPages_[mainPages].begin());
        for (auto [leaf, off] : places)
            lay_.leafEntries[leaf].page = lay_.root3Page,
            lay_.leafEntries[leaf].offset = static_cast<uint16_t>(off);
        lay_.treeLevels3 = shape;
        return true;
    }

    // An explicit shape must fit. Otherwise a flat root is tried, then one level-3 page level. The
    // 3-byte list gets the same treatment on its own root page.
    void buildTree() {
        if (!opt_.treeLevels.empty()) {
            checkShape(opt_.treeLevels);
            if (!tryShape(opt_.treeLevels)) fail("the word-list root does not fit page 1");
        } else if (!tryShape({0}) && !tryShape({3, 0})) {
            fail("the word list is too large for a root in page 1");
        }
        // Recorded before the second list is built, so its retries can truncate back to this
        // count.
        mainWordPages_ = wordPages_.size();
        if (!leafEntries3_.empty()) {
            if (!opt_.treeLevels.empty()) {
                if (!trySecondShape(opt_.treeLevels)) fail("the 3-byte-id list's root does not fit its page");
            } else if (!trySecondShape({0}) && !trySecondShape({3, 0})) {
                fail("the 3-byte-id list is too large for a root in one page");
            }
        }
        // The root's used size is read back from its head bytes 2-3, so later page-1 space starts
        // after the root.
        page1Used_ = lay_.rootOffset + (static_cast<size_t>(page1_[lay_.rootOffset + 2]) << 8) +
                     page1_[lay_.rootOffset + 3];
    }

    // Each character of text goes through the host table chosen in checkOptions.
    void putHost(uint8_t* p, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            p[i] = hostByte(hostPage_, static_cast<unsigned char>(text[i]));
    }

    // Fills the header fields of page 1. It then writes page 1, the text pages, the chain
    // continuation parts and the word pages into one byte array, after any leading blocks.
    void emit() {
        lay_.page1End = static_cast<uint16_t>(page1Used_);
        // Page 1, plus the text pages, plus the chain pages beyond each first part, plus the word
        // pages.
        size_t pages = 1 + textPages_.size() + (lay_.t1.pages.size() - 1) + (lay_.t2.pages.size() - 1) +
                       wordPages_.size();
        if (pages > 0xFFFF)
            fail("the book needs " + std::to_string(pages) + " pages; a book holds at most 65535");
        lay_.pageCount = static_cast<uint16_t>(pages);
        uint8_t* h = page1_.data();
        static const uint8_t versions[4] = {0xF0, 0xF1, 0xF2, 0xF3};
        // versions is indexed by the version enum's value.
        h[16] = 0x40, h[17] = 0xF1, h[18] = 0x4B, h[19] = versions[static_cast<int>(opt_.version)];
        h[20] = static_cast<uint8_t>(n1_);
        set16(h + 22, pages);
        set16(h + 34, lay_.codeTableOffset);
        // Defaults to the last code, or 0 when there are no codes.
        set16(h + 36, opt_.highestCachedCode ? *opt_.highestCachedCode : (n1_ ? n1_ - 1 : 0));
        set16(h + 38, lay_.rootOffset);
        // lastId here is the last 2-byte id, so 3-byte ids are not counted. With first id 2560 and
        // lastId 2999 the field is 440.
        set16(h + 44, lay_.lastId + 1 - lay_.firstId);
        // n2 is set only when 3-byte ids are used. Only then are the lead byte and the second
        // list's root page written.
        if (lay_.n2) {
            set32(h + 8, 1);
            h[21] = lay_.n2;
            set16(h + 50, lay_.root3Page);
        }
        set16(h + 52, lay_.t1.headerOffset);
        set16(h + 54, lay_.records.size());
        set16(h + 56, t1_.size());
        set16(h + 58, lay_.firstTextPage);
        set16(h + 60, lay_.t2.headerOffset);
        set16(h + 62, t2_.size());
        putHost(h + 68, opt_.date);
        bool hostField = opt_.version == BookVersion::v1_1 || opt_.version == BookVersion::v1_2;
        // The override wins. Otherwise only 1.1 and 1.2 books carry their encoding here.
        set16(h + 76, opt_.codePageField ? *opt_.codePageField : hostField ? encoding_ : 0);
        putHost(h + 78, opt_.time);
        if (isV3())
            for (size_t k = 0; k < 5; ++k) {
                set32(h + 140 + 8 * k, lay_.tagRanges[k].first);
                set32(h + 144 + 8 * k, lay_.tagRanges[k].last);
            }

        auto& out = book_.bytes;
        // Book page p lies at block blocksBefore + p - 1. Any leading blocks hold their own count
        // in their first two bytes.
        out.assign((opt_.blocksBefore + pages) * kPageSize, 0);
        if (opt_.blocksBefore) set16(out.data(), opt_.blocksBefore);
        auto page = [&](uint16_t p) { return out.data() + (opt_.blocksBefore + p - 1) * kPageSize; };
        std::memcpy(page(1), page1_.data(), kPageSize);
        for (size_t i = 0; i < textPages_.size(); ++i) {
            auto& tp = textPages_[i];
            // Bytes 2-3 of a text page's head hold its used size, head included.
            set16(tp.data() + 2, tp.size());
            std::memcpy(page(static_cast<uint16_t>(lay_.firstTextPage + i)), tp.data(), tp.size());
        }
        for (const ChainPlace* c : {&lay_.t1, &lay_.t2})
            for (size_t k = 1; k < c->pages.size(); ++k) writePart(page(c->pages[k]), *c, k);
        for (size_t i = 0; i < wordPages_.size(); ++i)
            std::memcpy(page(lay_.wordPages[i]), wordPages_[i].data(), kPageSize);
    }
};

}  // namespace

// Each call builds its own Writer, so separate calls share no state.
Book writeBook(const BookModel& model, const BookOptions& options) { return Writer(model, options).run(); }

}  // namespace testkit
