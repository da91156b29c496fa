// tavik-fuzz-seeds CORPUS TABLE850 TABLE932 TABLE939: writes the seed corpora
// of the fuzz targets into CORPUS/<target>/, from the test kit's writers (the
// books with postings of seed_books.h, PDFs that carry them) and the
// character tables of the build. Each seed starts with the target's option
// bytes (see each fuzz_*.cpp).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "book_pdf.h"
#include "index_catalog.h"
#include "seed_books.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

fs::path gCorpus;

void seed(const std::string& target, const std::string& name, const Bytes& options, const Bytes& body) {
  fs::create_directories(gCorpus / target);
  std::ofstream out(gCorpus / target / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(options.data()), std::streamsize(options.size()));
  out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
  if (!out) throw std::runtime_error("cannot write seed " + name);
}

Bytes utf16le(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(std::uint8_t(c));
    b.push_back(std::uint8_t(c >> 8));
  }
  return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each image in each way (the first option byte), with a selector byte that
// steps by `step` from seed to seed.
void imageSeeds(const std::string& target, const std::vector<fuzz::SeedBook>& images,
                const std::vector<std::uint8_t>& ways, std::uint8_t step) {
  std::uint8_t selector = 0;
  for (const fuzz::SeedBook& b : images)
    for (std::uint8_t way : ways) {
      selector = std::uint8_t(selector + step);
      seed(target, b.name + "-" + std::to_string(way), {way, selector}, b.book.bytes);
    }
}

void books() {
  // Each book in each way it reaches the engine: options 0 (850, file),
  // 1 (932), 2 | 3 << 3 (a byte range), 4 (lexicon); the selector varies.
  imageSeeds("book", fuzz::seedBooks(), {0, 1, 2 | 3 << 3, 4, 1 | 2 | 9 << 3}, 37);
}

void libraries() {
  // Options: the index as a book of its own, members at hand, addenda and
  // spelling aid in turn; candidate options 0 and 9.
  imageSeeds("library", fuzz::seedLibraries(),
             {0x02, 0x10, 0x14 | 0x40, 0x01 | 0x20 | 0x80, 0x12 | 0x40 | 0x80, 0x04 | 0x10}, 53);
}

void queries() {
  const std::u16string q[] = {u"fox",
                              u"quick brown",
                              u"print*",
                              u"fox & dog",
                              u"gamma | zeta",
                              u"printer ! cable",
                              u"(beta | fox) & d?g",
                              u"quick, lazy dog",
                              u"'& fox",
                              u"''quoted",
                              u"#1",
                              u"#2 & fox",
                              u"#3 | #1",
                              u"\u00a71",
                              u"h2",
                              u"((((fox))))",
                              u"a,b,c d e,f",
                              u"printerfox",
                              u"\u30d7\u30ea\u30f3\u30bf",
                              u"\uff8c\uff9f\uff98\uff9d\uff80",
                              u"fox*dog?",
                              u"*",
                              u"Section text",
                              u"chapter & !zeta"};
  int i = 0;
  for (const std::u16string& s : q) {
    const std::uint8_t a = std::uint8_t(i * 53), b = std::uint8_t(i * 29 + (s[0] == u'#' ? 0x0C : 0));
    const std::uint8_t c = std::uint8_t(i % 3 == 2);  // every third on a version 3 book
    seed("query", "q" + std::to_string(i++), {a, b, c}, utf16le(s));
  }
}

void tables(char** paths) {
  for (std::uint8_t i = 0; i < 3; ++i) {
    std::ifstream in(paths[i], std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) throw std::runtime_error(std::string("no table ") + paths[i]);
    seed("table", "table-" + std::to_string(i), {i}, bytes);
  }
}

void requests() {
  const char* const urls[] = {
      "&dovk=ZARVOTavik&SEARCHREQUEST=fox+%26+dog&TYPE=EXACTW&SEARCHTOPIC=TOPIC&RANK=RANK",
      "x=1&dovk=ZARVOTavik&SEARCHREQUEST=%2520%28a%7Cb%29&TYPE=EXACTN&SEARCHTEXT=TEXT",
      "&dovk=ZARVOTavik&TYPE=FUZZY&SEARCHINDEX=INDEX", "&SEARCHREQUEST=before&dovk=ZARVOTavik",
      "no marker at all"};
  int i = 0;
  for (const char* u : urls) seed("request", "url" + std::to_string(i++), {0}, text(u));
  seed("request", "file0", {1}, text("&dovk=ZARVOTavik&SEARCHREQUEST=printer+cable\r\n&TYPE=EXACTW\n"));
  seed("request", "subst0", {2}, text("a%2520b%25%2520\x01%25\x01%"));
  seed("request", "subst1", {3},
       text("aaab\x01"
            "ab\x01"
            "b"));
}

void pdfs() {
  testkit::pdf::SourceDocument doc;
  doc.title = "Fuzz sample";
  doc.topics = {{"1", "Getting started", {"The quick brown fox jumps over the lazy dog."}},
                {"1.1", "Setting up the printer", {"Connect the printer cable.", "Printers print pages."}},
                {"2", "Reference", {"Beta reference text for the cable."}}};
  using testkit::pdf::DestStyle;
  using testkit::pdf::IndexForm;
  using testkit::pdf::LevelForm;
  struct Variant {
    const char* name;
    IndexForm index;
    LevelForm level;
    DestStyle dest;
    std::uint8_t options;
  };
  const Variant variants[] = {
      {"plain", IndexForm::Plain, LevelForm::String, DestStyle::Array, 0},
      {"plain-url", IndexForm::Plain, LevelForm::String, DestStyle::GoToAction, 1},
      {"request-url", IndexForm::Plain, LevelForm::Name, DestStyle::NameTree, 3},
      {"compressed", IndexForm::Compressed, LevelForm::String, DestStyle::NamedDests, 1},
      {"direct", IndexForm::Direct, LevelForm::None, DestStyle::Array, 0},
      {"not-stream", IndexForm::IndirectNotStream, LevelForm::String, DestStyle::Array, 0},
      {"empty", IndexForm::EmptyStream, LevelForm::String, DestStyle::NameTree, 1},
      {"none", IndexForm::None, LevelForm::None, DestStyle::NamedDests, 0},
  };
  std::uint8_t selector = 0;
  for (const Variant& v : variants) {
    testkit::pdf::PdfOptions o;
    o.index = v.index;
    o.level = v.level;
    o.dest = v.dest;
    seed("pdf", v.name, {v.options, selector += 41}, testkit::pdf::writeBookPdf(doc, o).pdf);
  }

  // Page labels: a topic over three pages with "zinnia" on each, so that its
  // page list shows labels of several styles and prefixes. The selector's
  // low bits pick the dialog's query "zinnia" (3) or "weeded" (7);
  // bit 7 chooses every page.
  testkit::pdf::SourceDocument labelled = doc;
  testkit::pdf::SourceTopic watering{"3", "Watering the beds", {}};
  for (int j = 0; j < 70; ++j)
    watering.paragraphs.push_back(
        "Row " + std::to_string(j) +
        (j == 5 || j == 40 || j == 65 ? " of zinnia is watered." : " of the border is weeded."));
  labelled.topics.push_back(watering);
  using Range = testkit::pdf::PageLabelRange;
  struct Labelled {
    const char* name;
    std::vector<Range> labels;
    DestStyle dest;
    std::uint8_t options, selector;
  };
  const Labelled labelledVariants[] = {
      {"labels-roman", {{0, 'r', "", 1}, {1, 'D', "", 1}}, DestStyle::Array, 0, 0x83},
      {"labels-prefix", {{0, 'D', "A-", 7}, {2, 'A', "App. ", 1}}, DestStyle::GoToAction, 1, 0x0B},
      {"labels-upper", {{0, 'R', "", 4}, {1, 'a', "", 26}, {2, 0, "Back", 1}}, DestStyle::NameTree, 0, 0xA7},
      {"labels-request", {{0, 'D', "p", 1}}, DestStyle::NamedDests, 3, 0x13},
  };
  for (const Labelled& v : labelledVariants) {
    testkit::pdf::PdfOptions o;
    o.dest = v.dest;
    o.pageLabels = v.labels;
    seed("pdf", v.name, {v.options, v.selector}, testkit::pdf::writeBookPdf(labelled, o).pdf);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s CORPUS TABLE850 TABLE932 TABLE939\n", argv[0]);
    return 2;
  }
  try {
    gCorpus = argv[1];
    books();
    libraries();
    queries();
    tables(argv + 2);
    requests();
    pdfs();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik-fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
