// Times the book writer on a large book made from the installed man pages:
//
//   book_writer_timing [MB of text, default 10] [man folder, default /usr/share/man/man1]
//
// Each page's roff source (gzip or plain) becomes topics at its ".SH"
// sections, each section one paragraph; request lines are dropped, the arguments of font macros and the
// text lines kept, escapes resolved roughly, characters outside Latin-1
// printed as '?'. Words over 100 bytes are left out. Pages are taken in name order until the text reaches the
// size asked for. Prints the corpus, the book and the time of each step:
// the model (wrapping, records), the book (word list, lines, tables) and the
// postings. Nothing is asserted; the figures are for the README and notes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "book_pdf.h"
#include "book_postings.h"
#include "book_writer.h"
#include "man_files.h"
#include "man_topics.h"

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 10;
  const fs::path folder = argc > 2 ? argv[2] : "/usr/share/man/man1";
  try {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());

    using clock = std::chrono::steady_clock;
    testkit::pdf::SourceDocument doc;
    doc.title = "Manual pages";
    size_t bytes = 0, pages = 0;
    for (const fs::path& p : files) {
      if (bytes >= mb * 1e6) break;
      std::string name = p.filename().string();
      name = name.substr(0, name.find('.'));
      bytes += bench::addManPage(name, bench::readManFile(p), static_cast<unsigned>(++pages), doc);
    }
    std::printf("corpus: %zu man pages, %zu topics, %.2f MB of text\n", pages, doc.topics.size(),
                bytes / 1e6);

    const auto t0 = clock::now();
    testkit::BookModel model = testkit::pdf::bookModel(doc);
    const auto t1 = clock::now();
    testkit::Book book = testkit::writeBook(model);
    const auto t2 = clock::now();
    testkit::PostingsLayout posted = testkit::addPostings(book);
    const auto t3 = clock::now();
    std::printf("book: %zu records, %u words, %u pages (%.1f MB), %zu posting pages, directory on page %u\n",
                book.layout.records.size(), book.layout.lastId + 1 - book.layout.firstId,
                book.layout.pageCount, book.bytes.size() / 1e6, posted.pages.size(), posted.directoryPage);
    std::printf("time: model %.2f s, book %.2f s, postings %.2f s, total %.2f s\n", seconds(t0, t1),
                seconds(t1, t2), seconds(t2, t3), seconds(t0, t3));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "book_writer_timing: %s\n", e.what());
    return 1;
  }
  return 0;
}
