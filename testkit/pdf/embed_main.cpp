// tavik-embed [--index=FORM] [--level-as=FORM] in.pdf book.bin out.pdf [level]
// tavik-embed --topics [--no-postings] [...] in.pdf topics.txt out.pdf [level]
// Stores a book file in an existing PDF as the catalog's index stream
// (unfiltered, so that a reader can take it in place) with the level text.
// With --topics the book is made from a topics file (topics_file.h) as the
// PDF maker makes its own: words as a reader types them, with a relation
// table of their inflected forms and postings (--no-postings: a raw book
// without postings); typographic marks that the book's code page lacks are
// stored as their plain counterparts (topics_file.h). The options make the
// broken forms that tests need:
//   --index=plain|compressed|direct|indirect-dict|empty|none
//   --level-as=string|name|none
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "book_pdf.h"
#include "index_catalog.h"
#include "topics_file.h"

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
        testkit::pdf::embedBook(args[0], book, args[2], args.size() == 4 ? args[3] : "1", index, level);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavik-embed: %s\n", e.what());
        return 1;
    }
    return 0;
}
