/*
 * Relates the book's family bases to the base forms the linguistic library names. dictionaryPath
 * picks the manifest file from a lexicon word. FormDictionary drives the library through one
 * parameter block whose pointers into its own buffers are set once, when it opens. bases() fills
 * the input, calls the analyser and walks the answer area. wordRelations asks bases() about each
 * eligible word and keeps only bases the book holds, and addWordRelations hands the pairs to
 * addTables. A dictionary is opened by its constructor, and its State closes the dictionary and
 * ends the library session when destroyed.
 */
#include "book_relations.h"

#include <morvane.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "host_codes.h"

namespace testkit {

namespace {

// The code page the session is started with and that every word is converted through, on its way
// to and from the library.
constexpr uint16_t kCodePage = 500;

// Keeps ASCII and turns every other character into '?', for file names and error messages.
std::string narrow(std::u16string_view w) {
    std::string out;
    for (char16_t c : w) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

std::string dictionaryPath(const std::string& folder, std::u16string_view lexiconWord) {
    std::u16string name(lexiconWord.substr(!lexiconWord.empty() && lexiconWord[0] == u'L' ? 1 : 0));
    // The replace leaves at least three characters even for an empty or short word, so substr(3)
    // below never throws.
    name.replace(0, std::min<size_t>(3, name.size()), u"QAT");
    // Example: u"LQATENGL" drops its 'L' to QATENGL, keeps QAT over its first three characters,
    // lowers to qatengl, and its tail after three characters gives qimengl; u"LQATUS" gives qimus,
    // which kRenamed maps to qimengl.
    std::string dic = "qim" + narrow(enc::lower(name)).substr(3);
    static const std::map<std::string, std::string> kRenamed = {
        {"qimus", "qimengl"},   {"qimenglish", "qimengl"}, {"qimbport", "qimbpor"}, {"qimcht", "qimchin"},
        {"qimjapa", "qimjpn"},  {"qimkor", "qimkore"},     {"qimnorb", "qimnorw"},  {"qimbdut", "qimdutc"},
        {"qimbfre", "qimfren"}, {"qimceng", "qimengl"},    {"qimsfre", "qimfren"},  {"qimsita", "qimital"},
        {"qimsger", "qimgerm"}};
    if (auto it = kRenamed.find(dic); it != kRenamed.end()) dic = it->second;
    return folder + "/" + dic + ".dic";
}

struct FormDictionary::State {
    NlpBlock block{};
    NlpInput input{};
    // Zero-filled, and the constructor refuses a path of kNlpPathSize or more bytes, so the copied
    // path is always followed by a zero byte.
    std::string path = std::string(kNlpPathSize, '\0');
    std::vector<unsigned char> out = std::vector<unsigned char>(kNlpOutputSize, 0);
    // Host bytes of the word being analysed, kept in the state because the input block points at
    // them during the call.
    std::vector<uint8_t> word;

    // Each call clears the field at kNlpCleared, names the function and returns the status word
    // the library leaves in the same block.
    uint16_t call(uint16_t function) {
        nlpSetU16(block, kNlpCleared, 0);
        nlpSetU16(block, kNlpFunction, function);
        NlpEntry(&block);
        return nlpU16(block, kNlpStatus);
    }
    // Closes the dictionary, then ends the session, in that order.
    ~State() {
        call(kNlpClose);
        call(kNlpEnd);
    }
};

FormDictionary::FormDictionary(const std::string& manifestPath) : s_(std::make_unique<State>()) {
    if (manifestPath.size() >= kNlpPathSize)
        throw std::runtime_error("dictionary path too long: " + manifestPath);
    // The code page is set before start; the path and output pointers must be in the block before
    // open, and the input pointer is set once here for every later analysis.
    nlpSetU16(s_->block, kNlpCodePage, kCodePage);
    if (s_->call(kNlpStart) != kNlpOk) throw std::runtime_error("the linguistic library does not start");
    std::memcpy(s_->path.data(), manifestPath.data(), manifestPath.size());
    nlpSetPtr(s_->block, kNlpPathPtr, s_->path.data());
    nlpSetPtr(s_->block, kNlpOutputPtr, s_->out.data());
    nlpSetU32(s_->block, kNlpOutputLen, static_cast<uint32_t>(s_->out.size()));
    if (s_->call(kNlpOpen) != kNlpOk)
        throw std::runtime_error("the linguistic library refuses " + manifestPath);
    nlpSetPtr(s_->block, kNlpInputPtr, &s_->input);
}

FormDictionary::~FormDictionary() = default;

FormDictionary& FormDictionary::shared(const std::string& manifestPath) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<FormDictionary>> open;
    // The lock covers lookup and first opening; each dictionary then stays open until the process
    // ends.
    std::lock_guard<std::mutex> guard(lock);
    auto& d = open[manifestPath];
    if (!d) d = std::make_unique<FormDictionary>(manifestPath);
    return *d;
}

std::vector<Word> FormDictionary::bases(std::u16string_view word) {
    try {
        // toHost throws std::invalid_argument for a character the code page cannot carry.
        s_->word = toHost(kCodePage, enc::upper(word));
    } catch (const std::invalid_argument&) {
        return {};  // a character code page 500 cannot carry
    }
    if (s_->word.empty() || s_->word.size() > kNlpMaxWord) return {};
    nlpSetPtr(s_->input.bytes + kNlpInputBytes, s_->word.data());
    nlpSetU16(s_->input.bytes + kNlpInputCount, static_cast<uint16_t>(s_->word.size()));
    // The four option bytes from kNlpAnalyseOptions are set to 1 before every analysis.
    for (size_t i = 0; i < 4; ++i) nlpSetByte(s_->block, kNlpAnalyseOptions + i, 1);
    const uint16_t status = s_->call(kNlpAnalyse);
    // A word the library does not know, or does not take as a word, has no bases rather than
    // failing.
    if (status == kNlpUnknownWord || status == kNlpNotAWord) return {};
    if (status != kNlpOk) throw std::runtime_error("the linguistic library fails on " + narrow(word));

    // Echo, entry count, then per entry: 12 reserved bytes, its forms (the
    // first is its base), the 4-byte items.
    const std::vector<unsigned char>& out = s_->out;
    size_t p = 0;
    // take(n) returns the offset of the next n bytes and moves past them, throwing instead of
    // reading beyond the output area.
    auto take = [&](size_t n) {
        if (p + n > out.size())
            throw std::runtime_error("the linguistic library's answer runs past its area");
        const size_t at = p;
        p += n;
        return at;
    };
    // Skips the echo: its length byte, then that many bytes. Example: an echo of length 5 takes
    // bytes 0-5, and the entry count is byte 6.
    take(out[take(1)]);
    const unsigned entries = out[take(1)];
    std::vector<Word> result;
    for (unsigned e = 0; e < entries; ++e) {
        take(kNlpEntryReserved);
        const unsigned forms = out[take(1)];
        for (unsigned f = 0; f < forms; ++f) {
            const size_t len = out[take(1)];
            const size_t at = take(len);
            // Only the first form of each entry, its base, is kept, converted back through the
            // same code page.
            if (f == 0) result.push_back(fromHost(kCodePage, std::span<const uint8_t>(out.data() + at, len)));
        }
        // Skips the item count byte and four bytes per item.
        take(4 * size_t(out[take(1)]));
    }
    return result;
}

std::vector<std::pair<Word, Word>> wordRelations(const Book& book, FormDictionary& dictionary) {
    const Layout& lay = book.layout;
    std::set<std::pair<Word, Word>> pairs;
    for (const WordInfo& w : lay.words) {
        // Only family bases past the first three ids of the word list are asked; case variants are
        // reached through their base.
        if (w.id != w.base || w.id < lay.firstId + 3 || w.text.empty()) continue;  // variants, markers
        if (!std::all_of(w.text.begin(), w.text.end(), isWordChar)) continue;
        for (const Word& base : dictionary.bases(w.text)) {
            const Word lower = enc::lower(base);
            // A base equal to the word itself (the word is already a base) gives no pair.
            if (lower == w.text) continue;
            auto it = book.wordIds.find(lower);
            // The base must be a word of the book with an id other than this word's; the set drops
            // duplicates and sorts by form, then base.
            if (it != book.wordIds.end() && it->second != w.id) pairs.insert({w.text, lower});
        }
    }
    return {pairs.begin(), pairs.end()};
}

TablesLayout addWordRelations(Book& book, FormDictionary& dictionary) {
    BookTables tables;
    tables.relations = wordRelations(book, dictionary);
    // With no pairs addTables is not called, so the book keeps header offset 0 and gets no table
    // page.
    if (tables.relations.empty()) return {};
    return addTables(book, tables);
}

}  // namespace testkit
