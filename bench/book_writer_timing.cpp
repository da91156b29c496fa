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

namespace fs = std::filesystem;

namespace {

// Roff text of one line with its escapes resolved roughly; Latin-1 only.
std::string plain(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      if (e == 'f' && i + 1 < line.size()) {
        if (line[++i] == '(') i += 2;  // \f(XX
      } else if (e == '(') {
        i += 2;
        out += '?';
      } else if (e == '-' || e == 'e' || e == '\\') {
        out += e == '-' ? '-' : '\\';
      } else if (e == '&' || e == '"' || e == '%' || e == 'c') {
        if (e == '"') break;  // a comment
      } else if (e == ' ' || e == '~' || e == '0') {
        out += ' ';
      } else if (e == '*' && i + 1 < line.size()) {
        if (line[++i] == '(') i += 2;
        out += '?';
      } else {
        out += e;
      }
      continue;
    }
    if (c < 0x20)
      out += ' ';
    else if (c < 0x80)
      out += static_cast<char>(c);
    else {
      // UTF-8: a Latin-1 character stays, anything else prints as '?'.
      unsigned extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
      if (extra == 0 || i + extra >= line.size()) {
        out += '?';
        continue;
      }
      unsigned cp = c & (0x3F >> extra);
      for (unsigned k = 0; k < extra; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(line[i + 1 + k]) & 0x3F);
      i += extra;
      if (cp < 0x100) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += '?';
      }
    }
  }
  return out;
}

std::string unquote(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

// Adds the page's sections as topics; returns the text bytes taken.
size_t addPage(const std::string& name, const std::string& roff, unsigned pageNo,
               testkit::pdf::SourceDocument& doc) {
  size_t taken = 0;
  testkit::pdf::SourceTopic* topic = nullptr;
  std::string para;
  unsigned section = 0;
  auto flush = [&] {
    // A section is one paragraph: the model cuts it into records of
    // kLinesPerRecord printed lines.
    if (topic && !para.empty()) {
      if (topic->paragraphs.empty())
        topic->paragraphs.push_back(para);
      else
        topic->paragraphs.back() += " " + para;
    }
    para.clear();
  };
  size_t at = 0;
  while (at < roff.size()) {
    size_t end = roff.find('\n', at);
    if (end == std::string::npos) end = roff.size();
    std::string line = roff.substr(at, end - at);
    at = end + 1;
    if (line.rfind(".SH", 0) == 0 || line.rfind(".Sh", 0) == 0) {
      flush();
      std::string title = plain(unquote(line.size() > 4 ? line.substr(4) : "SECTION"));
      if (title.find_first_not_of(' ') == std::string::npos) title = "SECTION";
      doc.topics.push_back(
          {std::to_string(pageNo) + "." + std::to_string(++section), name + " " + title, {}});
      topic = &doc.topics.back();
      continue;
    }
    if (!topic) continue;
    std::string text;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      static const char* const kept[] = {".B ",  ".I ",  ".BR ", ".BI ", ".IR ", ".IB ",
                                         ".RB ", ".RI ", ".SM ", ".SB ", ".TP ", ".IP "};
      bool keep = false;
      for (const char* k : kept)
        if (line.rfind(k, 0) == 0) keep = true;
      if (line.rfind(".PP", 0) == 0 || line.rfind(".P", 0) == 0 || line.rfind(".LP", 0) == 0 ||
          line.rfind(".TP", 0) == 0 || line.rfind(".IP", 0) == 0)
        flush();
      if (!keep) continue;
      text = plain(unquote(line.substr(line.find(' ') + 1)));
      if (line.rfind(".TP", 0) == 0 || line.rfind(".IP", 0) == 0) {
        // The argument is an indent or a tag; keep tags only.
        if (text.find_first_not_of("0123456789. ") == std::string::npos) continue;
      }
    } else if (line.empty()) {
      flush();
      continue;
    } else {
      text = plain(line);
    }
    // Words over 100 bytes (paths, lists) are left out: a word list word
    // holds at most 127 characters.
    std::string kept;
    for (size_t b = 0, e; b < text.size(); b = e + 1) {
      e = text.find(' ', b);
      if (e == std::string::npos) e = text.size();
      if (e > b && e - b <= 100) kept += (kept.empty() ? "" : " ") + text.substr(b, e - b);
    }
    if (kept.empty()) continue;
    if (!para.empty()) para += ' ';
    para += kept;
    taken += kept.size() + 1;
  }
  flush();
  return taken;
}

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
      bytes += addPage(name, bench::readManFile(p), static_cast<unsigned>(++pages), doc);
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
