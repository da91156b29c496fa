// tavik-embed [--index=FORM] [--level-as=FORM] in.pdf book.bin out.pdf [level]
// tavik-embed --topics [--no-postings] [...] in.pdf topics.txt out.pdf [level]
// Stores a book file in an existing PDF as the catalog's index stream
// (unfiltered, so that a reader can take it in place) with the level text.
// With --topics the book is made from a topics file (topics_file.h) as the
// PDF maker makes its own: words as a reader types them, with a relation
// table of their inflected forms and postings (--no-postings: a raw book
// without postings); typographic marks that the book's code page lacks are
// stored as their plain counterparts (topics_file.h). The PDF is written
// only when the engine opens the book in it as the plug-in will; a file that
// is no book is refused (with a word on --topics when it reads as text). The
// options make the broken forms that tests need (written without that look):
//   --index=plain|compressed|direct|indirect-dict|empty|none
//   --level-as=string|name|none
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "book_pdf.h"
#include "index_catalog.h"
#include "topics_file.h"
#include "vekt.h"

using testkit::pdf::IndexForm;
using testkit::pdf::LevelForm;

namespace {

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--index=plain|compressed|direct|indirect-dict|empty|none]\n"
                 "       [--level-as=string|name|none] in.pdf book.bin out.pdf [level]\n"
                 "       %s --topics [--no-postings] [...] in.pdf topics.txt out.pdf [level]\n",
                 self, self);
    return 2;
}

// UTF-8 without control characters other than blanks and line ends: what a
// topics file is, and no book (its pages hold zero bytes).
bool readsAsText(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return false;
        if (b == 0x7F) return false;
    }
    for (char32_t c : testkit::pdf::codePoints(std::string(bytes.begin(), bytes.end())))
        if (c == 0xFFFD) return false;
    return true;
}

// Opens the book at its place in a written PDF as the plug-in opens it: a
// session of its code page with the character table it ships, and
// Vekt_Bopen over the bytes of the index stream. The result of Vekt_Bopen;
// the line the engine prints for a failure is held back (the tool says what
// failed itself).
int engineOpens(const std::string& pdf) {
    const std::optional<testkit::pdf::IndexPlace> place = testkit::pdf::locateIndex(pdf);
    if (!place || place->filtered) throw std::runtime_error("the book cannot be located in the written PDF");
    const std::string tables = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
    VektSession* session = nullptr;
    const int opened = Vekt_Sessopen(200, 850, tables.c_str(), 0, &session);
    if (opened != 0) {
        if (session) Vekt_Sessclose(session);
        throw std::runtime_error("cannot open the engine's character table " + tables + " (code " +
                                 std::to_string(opened) + ")");
    }
    const uint32_t range[2] = {static_cast<uint32_t>(place->dataOffset), static_cast<uint32_t>(place->length)};
    VektBook* book = nullptr;
    std::fflush(stderr);
    const int saved = dup(2), quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && quiet >= 0) dup2(quiet, 2);
    const int result = place->dataOffset + place->length > UINT32_MAX ? -VEKT_E_SHORT
                                                                       : Vekt_Bopen(session, pdf.c_str(), &book, range);
    std::fflush(stderr);
    if (saved >= 0 && quiet >= 0) dup2(saved, 2);
    if (saved >= 0) close(saved);
    if (quiet >= 0) close(quiet);
    if (book) Vekt_Close(book);
    Vekt_Sessclose(session);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit then fails as any failed write does,
    // and the file begun beside the PDF is removed, rather than the tool
    // being ended by the signal with that file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::map<std::string, IndexForm> indexForms = {
        {"plain", IndexForm::Plain},       {"compressed", IndexForm::Compressed},
        {"direct", IndexForm::Direct},     {"indirect-dict", IndexForm::IndirectNotStream},
        {"empty", IndexForm::EmptyStream}, {"none", IndexForm::None}};
    const std::map<std::string, LevelForm> levelForms = {
        {"string", LevelForm::String}, {"name", LevelForm::Name}, {"none", LevelForm::None}};

    IndexForm index = IndexForm::Plain;
    LevelForm level = LevelForm::String;
    bool topics = false, postings = true;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--topics") {
            topics = true;
        } else if (a == "--no-postings") {
            postings = false;
        } else if (a.rfind("--index=", 0) == 0) {
            auto it = indexForms.find(a.substr(8));
            if (it == indexForms.end()) return usage(argv[0]);
            index = it->second;
        } else if (a.rfind("--level-as=", 0) == 0) {
            auto it = levelForms.find(a.substr(11));
            if (it == levelForms.end()) return usage(argv[0]);
            level = it->second;
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 3 || args.size() > 4 || (!postings && !topics)) return usage(argv[0]);
    try {
        std::vector<uint8_t> book = testkit::pdf::readFileBytes(args[1]);
        if (topics) {
            testkit::pdf::PdfOptions options;
            options.postings = postings;
            const testkit::pdf::SourceDocument doc = testkit::pdf::topicsDocument(
                std::string(book.begin(), book.end()), args[1], testkit::enc::wordEncoding(options.book));
            book = testkit::pdf::writeSourceBook(doc, options).bytes;
        }
        const std::string& given = args[1];
        auto check = [&](const std::string& written) {
            const int opened = engineOpens(written);
            if (opened == 0) return;
            const std::string code = " (Vekt_Bopen: " + std::to_string(opened) + ")";
            if (topics)
                throw std::runtime_error("the book made from " + given + " is not one the engine opens" + code);
            throw std::runtime_error(given + ": not a book the engine opens" + code +
                                     (readsAsText(book) ? "; it reads as text: a topics file is given with --topics"
                                                        : ""));
        };
        testkit::pdf::embedBook(args[0], book, args[2], args.size() == 4 ? args[3] : "1", index, level,
                                index == IndexForm::Plain ? testkit::pdf::WrittenCheck(check)
                                                          : testkit::pdf::WrittenCheck());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavik-embed: %s\n", e.what());
        return 1;
    }
    return 0;
}
