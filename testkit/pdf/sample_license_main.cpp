// tavik-sample-license licence.txt out.pdf out.book
// Makes the demo's sample: the licence text's parts as topics of a book and
// of a PDF that carries that book.
#include <cstdio>
#include <exception>
#include <string>

#include "book_pdf.h"
#include "index_catalog.h"
#include "license_topics.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s licence.txt out.pdf out.book\n", argv[0]);
        return 2;
    }
    try {
        std::vector<uint8_t> raw = testkit::pdf::readFileBytes(argv[1]);
        testkit::pdf::SourceDocument doc = testkit::pdf::licenseDocument(std::string(raw.begin(), raw.end()));
        testkit::pdf::BookPdf made = testkit::pdf::writeBookPdf(doc);
        made.savePdf(argv[2]);
        made.book.save(argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavik-sample-license: %s\n", e.what());
        return 1;
    }
    return 0;
}
