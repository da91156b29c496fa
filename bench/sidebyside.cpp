// sidebyside.cpp - the engine side by side with SQLite FTS5 and Xapian on the
// same topics, cut from the Debian man pages installed on the machine.
//
// For each corpus size: the man pages are cut into topics at their sections
// (paragraphs of at least 150 words are records, shorter ones run together, a record's text is cut into lines
// of at most 12 words), written as our book (version 1.2, postings) and indexed by FTS5 and Xapian from the
// very same words. One query set of seven classes is drawn from the corpus's own statistics; every query runs
// through the three systems in this process, their topic sets are compared (the run fails when they differ),
// and per class the median and p95 latency of a ranked top-20 search, the ratio to the faster peer, and the
// pages our engine read against the least the format needs are printed. A long session (one open book, the
// whole set three times) follows.
//
//   vekt_sidebyside [--sizes KB,KB,...] [--out FILE.md] [--plot FILE.png]
//   vekt_sidebyside --sizes 10240 --profile CLASS PASSES   (under a profiler:
//       only our engine, one class 0..6 or -1 for all, PASSES times)
//
// Words are the runs of ASCII letters, lower-cased, in all three systems, so
// that their answers can be compared: ours in mode 2 (exact in any case),
// titles and text (where 0x0E), the shipped table, a 200 KB pool and the
// lexicon loaded, as the plug-in runs it.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "book_postings.h"
#include "book_writer.h"
#include "man_files.h"
#include "pagereads.h"
#include "storage/book.h"
#include "vekt.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPoolKb = 200;
constexpr unsigned kLineWords = 12;     // words of a text line
constexpr unsigned kRecordWords = 400;  // words of a record before it is split
constexpr unsigned kRecordMin = 150;    // paragraphs join until a record has this many words
constexpr unsigned kTop = 20;           // ranked answers asked for
constexpr int kPasses = 3;              // passes of the long session

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- Corpus -------------------------------------------------------------------

struct Topic {
  std::vector<std::string> title;                    // words
  std::vector<std::vector<std::string>> paragraphs;  // words of each record
};

struct Corpus {
  std::vector<Topic> topics;  // topic t at index t - 1
  size_t textBytes = 0;       // words and one separator each
  unsigned pages = 0;         // man pages used
};

// The words of a roff text line: escapes removed, runs of ASCII letters,
// lower-cased.
std::vector<std::string> roffWords(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i >= line.size()) break;
    const char e = line[i];
    if (e == '"') break;   // comment
    auto skipName = [&] {  // (xx, [name] or one character
      if (i + 1 >= line.size()) return;
      if (line[i + 1] == '(')
        i += 3;
      else if (line[i + 1] == '[') {
        const size_t close = line.find(']', i);
        i = close == std::string::npos ? line.size() : close;
      } else
        i += 1;
    };
    switch (e) {
      case 'f':
      case '*':
      case 'n':
      case 'k':
        skipName();
        text += ' ';
        break;
      case '(':
        i += 2;
        text += ' ';
        break;
      case 's':
        if (i + 1 < line.size() && (line[i + 1] == '+' || line[i + 1] == '-')) ++i;
        while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) ++i;
        break;
      case '&':
      case ')':
      case '%':
      case 'c': break;
      default: text += ' ';
    }
  }
  std::vector<std::string> words;
  std::string w;
  for (const char c : text + ' ') {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w += static_cast<char>(c | 0x20);
    } else if (!w.empty()) {
      if (w.size() <= 60) words.push_back(w);
      w.clear();
    }
  }
  return words;
}

// Cuts one man page into topics at its sections (text before the first
// section is dropped).
void cutPage(const std::string& src, const std::string& name, Corpus& c) {
  static const std::set<std::string> textMacros = {"B",  "I",  "BR", "RB", "IR", "RI", "BI",
                                                   "IB", "SM", "SB", "TP", "IP", "SS"};
  static const std::set<std::string> breakMacros = {"PP", "LP", "P",  "TP", "IP", "HP",
                                                    "sp", "SS", "RS", "RE", "TH", "in"};
  Topic* topic = nullptr;
  std::vector<std::string> para;
  // Short paragraphs run together into one record, so that 10 MB of text stays
  // within the records a posting bitmap (at most 4,095 bytes) can number.
  auto flush = [&](bool sectionEnd = false) {
    if (!sectionEnd && para.size() < kRecordMin) return;
    if (topic && !para.empty()) topic->paragraphs.push_back(std::move(para));
    para.clear();
  };
  auto add = [&](const std::vector<std::string>& words) {
    if (!topic) return;
    for (const auto& w : words) {
      para.push_back(w);
      c.textBytes += w.size() + 1;
      if (para.size() >= kRecordWords) flush();
    }
  };
  std::istringstream in(src);
  std::string line;
  bool used = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] != '.' && line[0] != '\'') {
      add(roffWords(line));
      continue;
    }
    size_t at = 1;
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t end = line.find(' ', at);
    const std::string macro = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string rest = end == std::string::npos ? std::string() : line.substr(end + 1);
    if (macro == "SH") {
      flush(true);
      if (topic && topic->paragraphs.empty()) c.topics.pop_back();
      c.topics.emplace_back();
      topic = &c.topics.back();
      topic->title = roffWords(name + " " + rest);
      for (const auto& w : topic->title) c.textBytes += w.size() + 1;
      used = true;
      continue;
    }
    if (breakMacros.count(macro)) flush();
    if (textMacros.count(macro)) add(roffWords(rest));
  }
  flush(true);
  if (topic && topic->paragraphs.empty()) c.topics.pop_back();
  if (used) ++c.pages;
}

// Man pages in path order until the text reaches `bytes`.
Corpus buildCorpus(size_t bytes) {
  std::vector<fs::path> files;
  for (int section = 1; section <= 9; ++section) {
    const fs::path dir = "/usr/share/man/man" + std::to_string(section);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file() && !e.is_symlink() && e.path().extension() == ".gz") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  Corpus c;
  for (const auto& f : files) {
    if (c.textBytes >= bytes || c.topics.size() >= 60000) break;
    cutPage(bench::readManFile(f), f.stem().stem().string(), c);
  }
  return c;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string joined(const std::vector<std::string>& words, size_t from = 0, size_t to = std::string::npos) {
  std::string out;
  for (size_t i = from; i < std::min(to, words.size()); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// ---- Queries -------------------------------------------------------------------

enum Class { kRare, kCommon, kAnd, kOr, kNot, kPhrase, kPrefix, kClasses };
const char* const kClassNames[kClasses] = {"rare word", "common word", "AND",    "OR",
                                           "NOT",       "phrase",      "prefix*"};

struct Query {
  Class cls;
  std::string a, b;  // words (b empty for one-word classes); a is the prefix for kPrefix
};

std::string text(const Query& q) {
  switch (q.cls) {
    case kAnd: return q.a + " AND " + q.b;
    case kOr: return q.a + " OR " + q.b;
    case kNot: return q.a + " NOT " + q.b;
    case kPhrase: return q.a + " " + q.b;
    case kPrefix: return q.a + "*";
    default: return q.a;
  }
}

// Words the query languages or the book's tag lines give a meaning of their
// own: operator words, and prefixes of tag words (headings, titles).
bool plain(const std::string& w) {
  static const std::set<std::string> ops = {"and", "or", "not", "near"};
  if (w.size() < 3 || ops.count(w)) return false;
  for (const char* tag : {"sh", "st", "si", "sr", "cz"})
    if (w.compare(0, 2, tag) == 0) return false;
  return true;
}

std::vector<Query> drawQueries(const Corpus& c) {
  std::map<std::string, unsigned> df;  // topics holding a word
  std::map<std::pair<std::string, std::string>, unsigned> pairDf;
  for (const auto& t : c.topics) {
    std::set<std::string> seen;
    std::set<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> stream = t.title;
    for (const auto& p : t.paragraphs) stream.insert(stream.end(), p.begin(), p.end());
    for (size_t i = 0; i < stream.size(); ++i) {
      seen.insert(stream[i]);
      if (i + 1 < stream.size()) pairs.insert({stream[i], stream[i + 1]});
    }
    for (const auto& w : seen) ++df[w];
    for (const auto& p : pairs) ++pairDf[p];
  }
  const unsigned n = static_cast<unsigned>(c.topics.size());
  std::vector<std::string> rare, medium, common;
  for (const auto& [w, f] : df) {
    if (!plain(w)) continue;
    if (f >= 2 && f <= 30 && w.size() >= 4) rare.push_back(w);
    if (f >= n / 100 + 2 && f <= n / 10 + 2) medium.push_back(w);
  }
  std::vector<std::pair<unsigned, std::string>> byDf;
  for (const auto& [w, f] : df)
    if (plain(w)) byDf.push_back({f, w});
  std::sort(byDf.rbegin(), byDf.rend());
  for (size_t i = 0; i < std::min<size_t>(byDf.size(), 40); i += 5) common.push_back(byDf[i].second);
  std::vector<std::pair<std::string, std::string>> phrases;
  for (const auto& [p, f] : pairDf)
    if (f >= 3 && f <= n / 20 + 3 && p.first != p.second && plain(p.first) && plain(p.second))
      phrases.push_back(p);

  std::mt19937 rng(19);
  auto pick = [&](const auto& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
  if (rare.empty() || medium.size() < 2 || phrases.empty())
    throw std::runtime_error("corpus too small for the query set");
  std::vector<Query> qs;
  for (int i = 0; i < 8; ++i) qs.push_back({kRare, pick(rare), {}});
  for (const auto& w : common) qs.push_back({kCommon, w, {}});
  for (Class k : {kAnd, kOr, kNot}) {
    for (int i = 0; i < 7; ++i) {
      std::string a = pick(medium), b = pick(medium);
      while (b == a) b = pick(medium);
      qs.push_back({k, a, b});
    }
  }
  for (int i = 0; i < 7; ++i) {
    const auto& p = pick(phrases);
    qs.push_back({kPhrase, p.first, p.second});
  }
  for (int i = 0; i < 7; ++i) {
    std::string w = pick(medium);
    while (w.size() < 5) w = pick(medium);
    qs.push_back({kPrefix, w.substr(0, 4), {}});
  }
  return qs;
}

// ---- Our engine ------------------------------------------------------------------

struct Ours {
  std::string path;
  testkit::Book book;
  testkit::PostingsLayout postings;
  double buildMs = 0;
  VektSession* session = nullptr;

  Ours(const Corpus& c, const std::string& dir) {
    const auto start = Clock::now();
    testkit::BookModel m;
    // One control word no query can name: its words would make topic 0 a hit.
    m.header = testkit::headerTopic({u"CTITLE=Debian_manuals"});
    for (size_t t = 0; t < c.topics.size(); ++t) {
      const Topic& src = c.topics[t];
      testkit::Topic topic;
      testkit::Record record;
      record.lines.push_back(testkit::headingLine(wide("T" + std::to_string(t + 1))));
      record.lines.push_back(testkit::titleLine(wide(joined(src.title))));
      for (const auto& p : src.paragraphs) {
        for (size_t i = 0; i < p.size(); i += kLineWords)
          record.lines.push_back(testkit::textLine(wide(joined(p, i, i + kLineWords))));
        topic.records.push_back(std::move(record));
        record = {};
      }
      m.topics.push_back(std::move(topic));
    }
    book = testkit::writeBook(m);
    testkit::PostingOptions po;
    po.directoryInHeader = false;  // the header page has no room for a large book's directory
    postings = testkit::addPostings(book, po);
    path = dir + "/man.bk";
    book.save(path);
    buildMs = msSince(start);

    const std::string table = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
    if (Vekt_Sessopen(kPoolKb, 850, table.c_str(), 0, &session) != 0)
      throw std::runtime_error("session open failed: " + table);
    if (Vekt_Setops(session, "AND", "OR", "NOT") != 0) throw std::runtime_error("operator words");
  }
  ~Ours() {
    if (session) Vekt_Sessclose(session);
  }

  VektBook* open() {
    VektBook* b = nullptr;
    if (Vekt_Bopen(session, path.c_str(), &b, nullptr) != 0) throw std::runtime_error("book open failed");
    Vekt_Setlexpath(b, TAVIK_PLUGIN_DIR);
    Vekt_Lexopen(b);
    return b;
  }

  // Ranked top kTop (rank 1), or every hit topic in book order (rank 0).
  std::vector<unsigned> search(VektBook* b, const Query& query, bool ranked) {
    const std::u16string q16 = wide(text(query));
    VektQuery q{};
    q.text = reinterpret_cast<const VektWchar*>(q16.c_str());
    q.mode = 2;
    q.where = 0x0E;
    q.rank = ranked ? 1 : 0;
    q.combine = 1;
    uint16_t hits = 0;
    VektSearch* s = nullptr;
    const int r = Vekt_Search(b, &q, nullptr, 0, &hits, &s, 0, nullptr, u'#', nullptr, nullptr);
    std::vector<unsigned> topics;
    if (r != 0) {
      if (s) Vekt_Srchclose(b, s);
      throw std::runtime_error("Vekt_Search failed with " + std::to_string(r) + " on " + text(query));
    }
    if (!s) return topics;
    for (uint16_t restart = 1; (!ranked || topics.size() < kTop) && Vekt_Nxtht(b, s, restart, 0) == 0;
         restart = 0)
      topics.push_back(b->pos.topic);
    Vekt_Srchclose(b, s);
    return topics;
  }

  // The fewest pages a search must read besides the header page: the word-list
  // pages and posting pages of the ids its words name, and the text pages of
  // the records of its answer topics that hold one of its words.
  unsigned minimumPages(const Query& q, const std::vector<unsigned>& answer) const {
    std::vector<uint32_t> ids;
    for (const auto& w : book.layout.words) {
      const std::string s(w.text.begin(), w.text.end());
      const bool named = q.cls == kPrefix ? s.compare(0, q.a.size(), q.a) == 0 : (s == q.a || s == q.b);
      if (named) ids.push_back(w.id);
    }
    std::set<uint16_t> pages;
    std::set<unsigned> inAnswer(answer.begin(), answer.end());
    for (const uint32_t id : ids) {
      for (const auto& e : book.layout.leafEntries)
        if (id >= e.firstId && id <= e.lastId && e.page != 1) pages.insert(e.page);
      const auto place = postings.places.find(id);
      if (place != postings.places.end()) pages.insert(place->second.page);
      if (postings.directoryPage != 1) pages.insert(postings.directoryPage);
      const auto recs = postings.records.find(id);
      if (recs == postings.records.end()) continue;
      for (const uint16_t r : recs->second) {
        const auto& rp = book.layout.records[r - 1];
        if (inAnswer.count(rp.topic)) pages.insert(rp.page);
      }
    }
    return static_cast<unsigned>(pages.size());
  }
};

// ---- SQLite FTS5 -------------------------------------------------------------------

std::string topicText(const Topic& t) {
  std::string s = joined(t.title);
  for (const auto& p : t.paragraphs) s += "\n" + joined(p);
  return s;
}

struct Fts {
  sqlite3* db = nullptr;
  sqlite3_stmt* top = nullptr;
  sqlite3_stmt* all = nullptr;
  double buildMs = 0;
  uint64_t bytes = 0;

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + msg);
    }
  }

  Fts(const Corpus& c, const std::string& dir) {
    const std::string path = dir + "/fts.db";
    const auto start = Clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE VIRTUAL TABLE t USING fts5(body)");
    exec("BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(rowid, body) VALUES(?1, ?2)", -1, &ins, nullptr);
    for (size_t i = 0; i < c.topics.size(); ++i) {
      const std::string body = topicText(c.topics[i]);
      sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(i + 1));
      sqlite3_bind_text(ins, 2, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec("COMMIT");
    buildMs = msSince(start);
    bytes = fs::file_size(path);
    sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?1 ORDER BY rank LIMIT 20", -1, &top, nullptr);
    sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?1", -1, &all, nullptr);
  }
  ~Fts() {
    sqlite3_finalize(top);
    sqlite3_finalize(all);
    sqlite3_close(db);
  }

  static std::string match(const Query& q) {
    const std::string a = "\"" + q.a + "\"", b = "\"" + q.b + "\"";
    switch (q.cls) {
      case kAnd: return a + " AND " + b;
      case kOr: return a + " OR " + b;
      case kNot: return a + " NOT " + b;
      case kPhrase: return "\"" + q.a + " " + q.b + "\"";
      case kPrefix: return a + " *";
      default: return a;
    }
  }

  std::vector<unsigned> search(const Query& q, bool ranked) {
    sqlite3_stmt* st = ranked ? top : all;
    const std::string m = match(q);
    sqlite3_bind_text(st, 1, m.c_str(), static_cast<int>(m.size()), SQLITE_TRANSIENT);
    std::vector<unsigned> out;
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(static_cast<unsigned>(sqlite3_column_int64(st, 0)));
    sqlite3_reset(st);
    return out;
  }
};

// ---- Xapian ------------------------------------------------------------------------

struct Xap {
  std::string path;
  Xapian::Database db;
  double buildMs = 0;
  uint64_t bytes = 0;

  Xap(const Corpus& c, const std::string& dir) : path(dir + "/xapian") {
    const auto start = Clock::now();
    {
      Xapian::WritableDatabase w(path, Xapian::DB_CREATE_OR_OVERWRITE);
      for (size_t i = 0; i < c.topics.size(); ++i) {
        Xapian::Document doc;
        Xapian::termpos pos = 0;
        for (const auto& word : c.topics[i].title) doc.add_posting(word, ++pos);
        for (const auto& p : c.topics[i].paragraphs)
          for (const auto& word : p) doc.add_posting(word, ++pos);
        w.replace_document(static_cast<Xapian::docid>(i + 1), doc);
      }
      w.commit();
    }
    buildMs = msSince(start);
    for (const auto& e : fs::recursive_directory_iterator(path))
      if (e.is_regular_file()) bytes += e.file_size();
    db = Xapian::Database(path);
  }

  static Xapian::Query query(const Query& q) {
    using XQ = Xapian::Query;
    switch (q.cls) {
      case kAnd: return XQ(XQ::OP_AND, XQ(q.a), XQ(q.b));
      case kOr: return XQ(XQ::OP_OR, XQ(q.a), XQ(q.b));
      case kNot: return XQ(XQ::OP_AND_NOT, XQ(q.a), XQ(q.b));
      case kPhrase: {
        const std::vector<XQ> words = {XQ(q.a), XQ(q.b)};
        return XQ(XQ::OP_PHRASE, words.begin(), words.end(), 2);
      }
      case kPrefix: return XQ(XQ::OP_WILDCARD, q.a);
      default: return XQ(q.a);
    }
  }

  std::vector<unsigned> search(const Query& q, bool ranked) {
    Xapian::Enquire e(db);
    e.set_query(query(q));
    const Xapian::MSet m = e.get_mset(0, ranked ? kTop : db.get_doccount());
    std::vector<unsigned> out;
    for (auto it = m.begin(); it != m.end(); ++it) out.push_back(*it);
    return out;
  }
};

// ---- Measuring -----------------------------------------------------------------------

// Runs f until about 30 ms have passed (at least 3 and at most 200 times);
// the time of each run in milliseconds.
std::vector<double> timeRuns(const std::function<void()>& f) {
  std::vector<double> times;
  double total = 0;
  while (times.size() < 3 || (total < 30 && times.size() < 200)) {
    const auto start = Clock::now();
    f();
    times.push_back(msSince(start));
    total += times.back();
  }
  return times;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

double median(const std::vector<double>& v) { return quantile(v, 0.5); }

std::string fmt(double v, int precision = 3) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", precision, v);
  return buf;
}

struct ClassResult {
  std::vector<double> ours, fts, xap;           // per-query medians, ms
  std::vector<double> oursAll, ftsAll, xapAll;  // every run, ms
  unsigned long long pages = 0, minPages = 0;
};

struct SizeResult {
  size_t kb = 0;
  unsigned topics = 0, records = 0, pages = 0;
  double medianAll[3] = {};  // ours, fts, xapian: median of all per-query medians
};

std::vector<std::string> sortedTopics(std::vector<unsigned> v) {
  std::sort(v.begin(), v.end());
  std::vector<std::string> s;
  for (const unsigned t : v) s.push_back(std::to_string(t));
  return s;
}

// For profiling: only our engine, the queries of one class (-1: all) run
// `passes` times on one open book; nothing is printed.
struct ProfileRun {
  int cls = -2;  // -2: no profiling run
  int passes = 0;
};

int runSize(size_t kb, std::ostream& md, std::vector<SizeResult>& results, const ProfileRun& profile) {
  std::string tmpl = (fs::temp_directory_path() / "vektsbs-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("no scratch folder");
  const std::string dir = buf.data();
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};

  const Corpus corpus = buildCorpus(kb * 1024);
  unsigned records = 0;
  for (const auto& t : corpus.topics) records += static_cast<unsigned>(t.paragraphs.size());
  std::cerr << "corpus " << kb << " KB: " << corpus.pages << " man pages, " << corpus.topics.size()
            << " topics, " << records << " records, " << corpus.textBytes << " bytes of words\n";
  const std::vector<Query> queries = drawQueries(corpus);

  Ours ours(corpus, dir);
  if (profile.cls != -2) {
    VektBook* b = ours.open();
    for (int pass = 0; pass < profile.passes; ++pass)
      for (const auto& q : queries)
        if (profile.cls == -1 || q.cls == profile.cls) ours.search(b, q, true);
    Vekt_Close(b);
    return 0;
  }
  Fts fts(corpus, dir);
  Xap xap(corpus, dir);

  // Topic sets must agree.
  int mismatches = 0;
  std::vector<std::vector<unsigned>> answers;
  {
    VektBook* b = ours.open();
    for (const auto& q : queries) {
      const auto mine = sortedTopics(ours.search(b, q, false));
      const auto f = sortedTopics(fts.search(q, false));
      const auto x = sortedTopics(xap.search(q, false));
      if (mine != f || mine != x) {
        ++mismatches;
        std::cerr << "MISMATCH " << text(q) << ": ours " << mine.size() << ", fts5 " << f.size()
                  << ", xapian " << x.size() << " topics\n";
        std::vector<std::string> diff;
        std::set_symmetric_difference(mine.begin(), mine.end(), f.begin(), f.end(), std::back_inserter(diff));
        for (size_t k = 0; k < std::min<size_t>(diff.size(), 5); ++k)
          std::cerr << "  topic " << diff[k] << '\n';
      }
      std::vector<unsigned> a;
      for (const auto& s : mine) a.push_back(static_cast<unsigned>(std::stoul(s)));
      answers.push_back(a);
    }
    Vekt_Close(b);
  }

  ClassResult cls[kClasses];
  std::vector<unsigned long long> freshPages;
  for (size_t i = 0; i < queries.size(); ++i) {
    const Query& q = queries[i];
    ClassResult& r = cls[q.cls];
    // Our engine on a freshly opened book: the first run's page reads, then
    // the timed runs on the book as that query left it.
    VektBook* b = ours.open();
    const unsigned long long before = benchPageReads();
    ours.search(b, q, true);
    freshPages.push_back(benchPageReads() - before);
    r.pages += freshPages.back();
    r.minPages += ours.minimumPages(q, answers[i]);
    auto t = timeRuns([&] { ours.search(b, q, true); });
    Vekt_Close(b);
    r.ours.push_back(median(t));
    r.oursAll.insert(r.oursAll.end(), t.begin(), t.end());
    t = timeRuns([&] { fts.search(q, true); });
    r.fts.push_back(median(t));
    r.ftsAll.insert(r.ftsAll.end(), t.begin(), t.end());
    t = timeRuns([&] { xap.search(q, true); });
    r.xap.push_back(median(t));
    r.xapAll.insert(r.xapAll.end(), t.begin(), t.end());
  }

  // Long session: one open book, the whole set kPasses times.
  std::vector<double> passPages, passMedian;
  {
    VektBook* b = ours.open();
    for (int pass = 0; pass < kPasses; ++pass) {
      const unsigned long long before = benchPageReads();
      std::vector<double> times;
      for (const auto& q : queries) {
        const auto start = Clock::now();
        ours.search(b, q, true);
        times.push_back(msSince(start));
      }
      passPages.push_back(static_cast<double>(benchPageReads() - before) /
                          static_cast<double>(queries.size()));
      passMedian.push_back(median(times));
    }
    Vekt_Close(b);
  }
  const double freshPerQuery =
      static_cast<double>(std::accumulate(freshPages.begin(), freshPages.end(), 0ull)) /
      static_cast<double>(queries.size());

  SizeResult sr;
  sr.kb = kb;
  sr.topics = static_cast<unsigned>(corpus.topics.size());
  sr.records = records;
  sr.pages = corpus.pages;
  std::vector<double> all[3];
  for (const auto& r : cls) {
    all[0].insert(all[0].end(), r.ours.begin(), r.ours.end());
    all[1].insert(all[1].end(), r.fts.begin(), r.fts.end());
    all[2].insert(all[2].end(), r.xap.begin(), r.xap.end());
  }
  for (int s = 0; s < 3; ++s) sr.medianAll[s] = median(all[s]);
  results.push_back(sr);

  md << "### " << fmt(static_cast<double>(corpus.textBytes) / 1e6, 1) << " MB of text: " << corpus.pages
     << " man pages, " << corpus.topics.size() << " topics, " << records << " records\n\n";
  md << "Ranked top 20, milliseconds (median / p95 over every run of the class's queries); ratio = our "
        "median / the faster peer's; "
        "pages = our page reads on a freshly opened book / the least the format needs.\n\n";
  md << "| class | queries | ours | FTS5 | Xapian | ratio | pages |\n|---|---:|---:|---:|---:|---:|---:|\n";
  for (int k = 0; k < kClasses; ++k) {
    const ClassResult& r = cls[k];
    const double mo = median(r.oursAll), mf = median(r.ftsAll), mx = median(r.xapAll);
    md << "| " << kClassNames[k] << " | " << r.ours.size() << " | " << fmt(mo) << " / "
       << fmt(quantile(r.oursAll, 0.95)) << " | " << fmt(mf) << " / " << fmt(quantile(r.ftsAll, 0.95))
       << " | " << fmt(mx) << " / " << fmt(quantile(r.xapAll, 0.95)) << " | " << fmt(mo / std::min(mf, mx), 2)
       << "x | " << r.pages << " / " << r.minPages << " |\n";
  }
  md << "\n| index | size | build |\n|---|---:|---:|\n";
  md << "| ours (book with postings) | " << fmt(static_cast<double>(ours.book.bytes.size()) / 1e6, 2)
     << " MB | " << fmt(ours.buildMs / 1000, 2) << " s |\n";
  md << "| SQLite FTS5 | " << fmt(static_cast<double>(fts.bytes) / 1e6, 2) << " MB | "
     << fmt(fts.buildMs / 1000, 2) << " s |\n";
  md << "| Xapian | " << fmt(static_cast<double>(xap.bytes) / 1e6, 2) << " MB | "
     << fmt(xap.buildMs / 1000, 2) << " s |\n";
  md << "\nLong session (one open book, " << queries.size() << " queries, " << kPasses
     << " passes): pages read per query " << fmt(freshPerQuery, 1) << " on a fresh book; per pass";
  for (int p = 0; p < kPasses; ++p) md << (p ? ", " : " ") << fmt(passPages[p], 1);
  md << "; median latency per pass";
  for (int p = 0; p < kPasses; ++p) md << (p ? ", " : " ") << fmt(passMedian[p]) << " ms";
  md << ".\n\nTopic sets: " << (queries.size() - static_cast<size_t>(mismatches)) << " of " << queries.size()
     << " queries agree in all three systems.\n\n";
  return mismatches;
}

void plot(const std::vector<SizeResult>& results, const std::string& png) {
  const std::string dir = (fs::temp_directory_path() / ("vektsbs-plot-" + std::to_string(getpid()))).string();
  fs::create_directories(dir);
  const std::string data = dir + "/sidebyside.dat";
  {
    std::ofstream d(data);
    for (const auto& r : results)
      d << r.topics << ' ' << r.medianAll[0] << ' ' << r.medianAll[1] << ' ' << r.medianAll[2] << '\n';
  }
  const std::string script = dir + "/sidebyside.gp";
  {
    std::ofstream g(script);
    g << "set terminal png size 800,500\nset output '" << png << "'\n"
      << "set logscale xy\nset xlabel 'topics in the book'\nset ylabel 'median ranked top-20 latency (ms)'\n"
      << "set key left top\nplot '" << data << "' using 1:2 with linespoints title 'ours', '" << data
      << "' using 1:3 with linespoints title 'SQLite FTS5', '" << data
      << "' using 1:4 with linespoints title 'Xapian'\n";
  }
  if (std::system(("gnuplot " + script).c_str()) != 0) std::cerr << "gnuplot failed; no plot written\n";
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {1024, 10240};
  std::string out, png;
  ProfileRun profile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream ss(argv[++i]);
      std::string item;
      while (std::getline(ss, item, ',')) sizes.push_back(std::stoul(item));
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--plot" && i + 1 < argc) {
      png = argv[++i];
    } else if (a == "--profile" && i + 2 < argc) {
      profile.cls = std::stoi(argv[++i]);
      profile.passes = std::stoi(argv[++i]);
    } else {
      std::cerr << "usage: " << argv[0]
                << " [--sizes KB,KB,...] [--out FILE.md] [--plot FILE.png] [--profile CLASS PASSES]\n";
      return 2;
    }
  }
  try {
    std::ostringstream md;
    std::vector<SizeResult> results;
    int mismatches = 0;
    for (const size_t kb : sizes) mismatches += runSize(kb, md, results, profile);
    std::cout << md.str();
    if (!out.empty()) std::ofstream(out) << md.str();
    if (!png.empty()) plot(results, fs::absolute(png).string());
    if (mismatches) {
      std::cerr << mismatches << " queries gave different topic sets\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "vekt_sidebyside: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
