// Benchmarks of the search engine on a book generated at start-up: opening,
// word-list lookups, searches, hit walking and reading every line.
//
// The book: 2000 topics of 2 to 4 records, text lines of 8 to 16 words drawn
// from a vocabulary of 3000 made-up words with a Zipf-like spread, plus a few
// planted words whose frequency is fixed (see kPlanted). Version 1.2, code
// page 500, with postings. The session uses the shipped character table and a
// 200 KB pool, as the plug-in does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "book_postings.h"
#include "book_v3.h"
#include "book_writer.h"
#include "pagereads.h"
#include "storage/book.h"
#include "storage/frame.h"
#include "storage/wordlist.h"
#include "vekt.h"

namespace {

constexpr unsigned kTopics = 2000;
constexpr unsigned kVocabulary = 3000;
constexpr int kPoolKb = 200;

// Planted words: "water" in about a third of the text lines, "stone" in about
// one in ten, "lantern" in three topics only, the phrase "silver river" in
// every tenth topic.
const char16_t* const kCommon = u"water";
const char16_t* const kMedium = u"stone";
const char16_t* const kRare = u"lantern";

const VektWchar* wide(const std::u16string& s) { return reinterpret_cast<const VektWchar*>(s.c_str()); }

// Made-up words of 2 to 4 consonant-vowel syllables: even lengths only, so
// none can be an operator word or a planted word.
std::vector<std::u16string> vocabulary(std::mt19937& rng) {
  const std::u16string consonants = u"bdfghklmnprstvz";
  const std::u16string vowels = u"aeiou";
  std::set<std::u16string> seen;
  std::vector<std::u16string> words;
  std::uniform_int_distribution<int> syllables(2, 4);
  std::uniform_int_distribution<size_t> c(0, consonants.size() - 1), v(0, vowels.size() - 1);
  while (words.size() < kVocabulary) {
    std::u16string w;
    for (int i = syllables(rng); i > 0; --i) {
      w += consonants[c(rng)];
      w += vowels[v(rng)];
    }
    if (seen.insert(w).second) words.push_back(w);
  }
  return words;
}

struct Fixture {
  std::string dir;
  std::string bookPath;
  testkit::Book book;
  std::vector<std::u16string> words;    // the made-up vocabulary, most frequent first
  std::vector<std::u16string> present;  // those of them the text uses, in that order
  VektSession* session = nullptr;
  VektBook* open = nullptr;   // shared by the benchmarks that do not open books
  VektBook* open3 = nullptr;  // the same topics as a version 3 book
  unsigned lines = 0;         // lines of topics 1 .. kTopics
  bool lexicon = false;

  Fixture() {
    std::mt19937 rng(20260101);
    words = vocabulary(rng);
    std::vector<double> weights;
    for (unsigned i = 0; i < kVocabulary; ++i) weights.push_back(1.0 / (i + 1));
    std::discrete_distribution<unsigned> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> lineWords(8, 16), records(2, 4), percent(0, 99);

    testkit::BookModel m;
    m.header = testkit::headerTopic({u"CTITLE=Benchmark book"});
    for (unsigned t = 1; t <= kTopics; ++t) {
      std::vector<std::u16string> paragraphs;
      for (int r = records(rng); r > 0; --r) {
        std::u16string text;
        for (int n = lineWords(rng); n > 0; --n) {
          if (!text.empty()) text += u' ';
          text += words[pick(rng)];
        }
        if (percent(rng) < 33) text += std::u16string(u" ") + kCommon;
        if (percent(rng) < 10) text = std::u16string(kMedium) + u" " + text;
        paragraphs.push_back(text);
      }
      if (t % 10 == 0) paragraphs.back() += u" silver river";
      if (t == 100 || t == 1000 || t == 1900) paragraphs.front() += std::u16string(u" ") + kRare;
      const std::string number = std::to_string(t);
      m.topics.push_back(testkit::makeTopic(u"T" + std::u16string(number.begin(), number.end()),
                                            u"Topic " + words[t % kVocabulary], paragraphs));
    }
    testkit::BookOptions v3;
    v3.version = testkit::BookVersion::v1_3;
    testkit::Book book3 = testkit::writeBook(m, v3);
    testkit::addOccurrences(book3);
    book = testkit::writeBook(m);
    for (const auto& w : words)
      if (book.wordIds.count(w)) present.push_back(w);
    testkit::addPostings(book);

    std::string tmpl = (std::filesystem::temp_directory_path() / "vektbench-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("no scratch folder");
    dir = buf.data();
    bookPath = dir + "/bench.bk";
    book.save(bookPath);
    book3.save(dir + "/bench3.bk");

    const std::string table = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
    if (Vekt_Sessopen(kPoolKb, 850, table.c_str(), 0, &session) != 0)
      throw std::runtime_error("session open failed: " + table);
    if (Vekt_Setops(session, "AND", "OR", "NOT") != 0) throw std::runtime_error("operator words");
    if (Vekt_Bopen(session, bookPath.c_str(), &open, nullptr) != 0)
      throw std::runtime_error("book open failed");
    if (Vekt_Bopen(session, (dir + "/bench3.bk").c_str(), &open3, nullptr) != 0)
      throw std::runtime_error("version 3 book open failed");
    Vekt_Setlexpath(open, TAVIK_PLUGIN_DIR);
    lexicon = Vekt_Lexopen(open) == 0;

    for (unsigned t = 1; t <= kTopics; ++t) {
      VektWchar line[VEKT_LINE_UNITS];
      Vekt_Loctopic(open, static_cast<uint16_t>(t));
      while (Vekt_Getln(open, nullptr, line, 0) == 0) ++lines;
    }
  }

  ~Fixture() {
    if (open3) Vekt_Close(open3);
    if (open) Vekt_Close(open);
    if (session) Vekt_Sessclose(session);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Page reads per iteration, counted over the timed loop.
class PageReads {
 public:
  PageReads() : start_(benchPageReads()) {}
  void report(benchmark::State& state) const {
    state.counters["page_reads"] = benchmark::Counter(static_cast<double>(benchPageReads() - start_),
                                                      benchmark::Counter::kAvgIterations);
  }

 private:
  unsigned long long start_;
};

// ---- Open and close -----------------------------------------------------------

void BM_OpenClose(benchmark::State& state) {
  Fixture& f = fixture();
  PageReads reads;
  for (auto _ : state) {
    VektBook* b = nullptr;
    if (Vekt_Bopen(f.session, f.bookPath.c_str(), &b, nullptr) != 0) {
      state.SkipWithError("Vekt_Bopen failed");
      break;
    }
    Vekt_Close(b);
  }
  reads.report(state);
}
BENCHMARK(BM_OpenClose);

// ---- Word list ------------------------------------------------------------------

std::vector<VektWchar> counted(const std::u16string& w) {
  std::vector<VektWchar> v{static_cast<VektWchar>(w.size())};
  v.insert(v.end(), w.begin(), w.end());
  v.push_back(0);
  return v;
}

// Exact lookup of every word of the text in turn, by text.
void BM_WordByText(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::vector<VektWchar>> keys;
  for (const auto& w : f.present) keys.push_back(counted(w));
  size_t i = 0;
  PageReads reads;
  for (auto _ : state) {
    VektWordRef ref;
    int found = -1;
    const auto& key = keys[i++ % keys.size()];
    const int r = Vekt_framed(f.open->frame, "Bench", [&] {
      found = Vekt_wordfind(f.open, key.data(), &ref);
      return 0;
    });
    if (r != 0 || found != 0) {
      state.SkipWithError("word not found");
      break;
    }
    benchmark::DoNotOptimize(ref);
  }
  reads.report(state);
}
BENCHMARK(BM_WordByText);

// Reverse lookup of every word of the text in turn, by its 2-byte id.
void BM_WordByNumber(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::vector<uint8_t>> ids;
  for (const auto& w : f.present) ids.push_back(f.book.token(w));
  size_t i = 0;
  PageReads reads;
  for (auto _ : state) {
    const VektWchar* text = nullptr;
    const auto& id = ids[i++ % ids.size()];
    const int r = Vekt_framed(f.open->frame, "Bench", [&] {
      text = Vekt_wordbyid(f.open, id.data());
      return 0;
    });
    if (r != 0 || !text) {
      state.SkipWithError("word number not found");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  reads.report(state);
}
BENCHMARK(BM_WordByNumber);

// ---- Searches ---------------------------------------------------------------------

struct QueryCase {
  const char* name;
  std::u16string text;
};

const std::vector<QueryCase>& queries() {
  static const std::vector<QueryCase> q = {
      {"common", kCommon},
      {"rare", kRare},
      {"phrase", u"silver river"},
      {"wildcard", u"ka*"},
      {"and", std::u16string(kCommon) + u" AND " + kMedium},
  };
  return q;
}

VektQuery makeQuery(const std::u16string& text, uint8_t mode, uint8_t rank) {
  VektQuery q{};
  q.text = wide(text);
  q.mode = mode;
  q.where = 0x0E;
  q.rank = rank;
  q.combine = 1;
  return q;
}

// Vekt_Search and Vekt_Srchclose of one query. Args: query, mode, rank, and
// for BM_Search3 the version 3 book of the same topics.
void searchBench(benchmark::State& state, VektBook* book) {
  const QueryCase& c = queries()[state.range(0)];
  const VektQuery q =
      makeQuery(c.text, static_cast<uint8_t>(state.range(1)), static_cast<uint8_t>(state.range(2)));
  state.SetLabel(std::string(c.name) + (state.range(2) ? " ranked" : " book order") + " mode " +
                 std::to_string(state.range(1)));
  uint16_t hits = 0;
  PageReads reads;
  for (auto _ : state) {
    VektSearch* s = nullptr;
    const int r = Vekt_Search(book, &q, nullptr, 0, &hits, &s, 0, nullptr, u'#', nullptr, nullptr);
    if (r != 0 || hits == 0) {
      state.SkipWithError("search failed or found nothing");
      if (s) Vekt_Srchclose(book, s);
      break;
    }
    Vekt_Srchclose(book, s);
  }
  reads.report(state);
  state.counters["hit_topics"] = hits;
}
void BM_Search(benchmark::State& state) { searchBench(state, fixture().open); }
void BM_Search3(benchmark::State& state) { searchBench(state, fixture().open3); }
BENCHMARK(BM_Search)->ArgNames({"query", "mode", "rank"})->ArgsProduct({{0, 1, 2, 3, 4}, {1, 3}, {1, 0}});
BENCHMARK(BM_Search3)->ArgNames({"query", "mode", "rank"})->ArgsProduct({{0, 1, 2, 3, 4}, {1, 3, 4}, {1, 0}});

// Walks every hit topic of a search made once, reading each hit line and its
// highlight mask. Args: query, rank (mode 3).
void BM_WalkHits(benchmark::State& state) {
  Fixture& f = fixture();
  const QueryCase& c = queries()[state.range(0)];
  const VektQuery q = makeQuery(c.text, 3, static_cast<uint8_t>(state.range(1)));
  state.SetLabel(std::string(c.name) + (state.range(1) ? " ranked" : " book order"));
  uint16_t hits = 0;
  VektSearch* s = nullptr;
  if (Vekt_Search(f.open, &q, nullptr, 0, &hits, &s, 0, nullptr, u'#', nullptr, nullptr) != 0 || !s) {
    state.SkipWithError("search failed");
    return;
  }
  VektWchar line[VEKT_LINE_UNITS];
  uint8_t mask[VEKT_MASK_BYTES];
  unsigned long long hitLines = 0;
  PageReads reads;
  for (auto _ : state) {
    uint16_t restart = 1;
    while (Vekt_Nxtht(f.open, s, restart, 1) == 0) {
      restart = 0;
      while (Vekt_Nxthl(f.open, s, 1) == 0) {
        if (Vekt_Getln(f.open, s, line, 0) != 0) break;
        Vekt_Htmsk(f.open, s, mask, 0);
        ++hitLines;
      }
    }
    // A book-order walk starts again with the next call on its own; a
    // ranked one needs the restart flag, given above.
  }
  reads.report(state);
  state.counters["hit_topics"] = hits;
  state.counters["hit_lines"] =
      benchmark::Counter(static_cast<double>(hitLines), benchmark::Counter::kAvgIterations);
  Vekt_Srchclose(f.open, s);
}
BENCHMARK(BM_WalkHits)->ArgNames({"query", "rank"})->ArgsProduct({{0, 2, 4}, {1, 0}});

// ---- Reading ----------------------------------------------------------------------

// Every line of every topic through Vekt_Loctopic and Vekt_Getln.
void BM_ReadAllLines(benchmark::State& state) {
  Fixture& f = fixture();
  VektWchar line[VEKT_LINE_UNITS];
  PageReads reads;
  for (auto _ : state) {
    for (unsigned t = 1; t <= kTopics; ++t) {
      Vekt_Loctopic(f.open, static_cast<uint16_t>(t));
      while (Vekt_Getln(f.open, nullptr, line, 0) == 0) benchmark::DoNotOptimize(line[0]);
    }
  }
  reads.report(state);
  state.counters["lines"] = f.lines;
  state.counters["pages"] = f.book.layout.pageCount;
  state.SetLabel(f.lexicon ? "lexicon loaded" : "no lexicon");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * f.lines);
}
BENCHMARK(BM_ReadAllLines);

}  // namespace
