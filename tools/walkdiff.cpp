// walkdiff - random walks over the hits of random books, for comparing one
// engine with another (a test tool: bench/README.md tells how to run it).
//
//   walkdiff walk plain|broken BOOKS [SEED] > trace
//       Draws BOOKS random books (tests/random_walks.h; "broken": with words
//       broken at line ends and a variant table that joins them), writes
//       each as a version 1.1, 1.2 and 1.3 book, runs each of its queries in
//       modes 1, 3 and 4, ranked and in book order, and walks each search by
//       40 random steps with a mask asked before every line read and after
//       every step (twice after a read). Prints one "# ..." line per walk,
//       then its trace.
//   walkdiff show plain|broken BOOK [SEED]
//       Prints the book's lines, record by record, and its queries.
//   walkdiff compare OLD NEW
//       Compares two traces walk by walk: the walks, those that differ, and
//       for each differing walk the first step that differs. Counted apart:
//       a difference after a ranked Vekt_Nxtht that gave -12202 in OLD, and
//       one in a walk that comes after a differing walk on the same book (a
//       walk starts where the ones before left the book).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "random_walks.h"

namespace {

using testkit::BookVersion;

int walk(bool broken, unsigned books, unsigned seed) {
  VektSession* session = nullptr;
  const std::string tables = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
  if (Vekt_Sessopen(200, 850, tables.c_str(), 0, &session) != 0) {
    std::cerr << "walkdiff: no session on " << tables << "\n";
    return 2;
  }
  Vekt_Setops(session, "&", "|", "!");
  char dir[] = "/tmp/walkdiffXXXXXX";
  if (!mkdtemp(dir)) return 2;
  const std::string path = std::string(dir) + "/book.bk";
  std::mt19937 rng(seed);
  for (unsigned bookNo = 0; bookNo < books; ++bookNo) {
    const randomwalk::RandomBook rb = randomwalk::randomBook(rng, broken);
    for (BookVersion version : {BookVersion::v1_1, BookVersion::v1_2, BookVersion::v1_3}) {
      const char* const name =
          version == BookVersion::v1_1 ? "1.1" : version == BookVersion::v1_2 ? "1.2" : "1.3";
      randomwalk::indexedBook(rb.model, version, broken ? randomwalk::brokenParts : std::vector<testkit::VariantEntry>{})
          .save(path);
      VektBook* b = nullptr;
      if (Vekt_Bopen(session, path.c_str(), &b, nullptr) != 0) {
        std::cout << "# book " << bookNo << " (" << name << ") does not open\n";
        continue;
      }
      std::mt19937 steps(bookNo * 7 + unsigned(version));
      for (const std::u16string& q : rb.queries)
        for (uint8_t mode : {1, 3, 4})
          for (uint8_t rank : {0, 1}) {
            std::cout << "# book " << bookNo << " (" << name << "), \"" << std::string(q.begin(), q.end())
                      << "\" in mode " << int(mode) << (rank ? ", ranked" : "") << "\n";
            std::vector<VektWchar> text(q.begin(), q.end());
            text.push_back(0);
            const VektQuery query{text.data(), 0, nullptr, mode, 255, rank, 1, 0, 0, {}};
            const VektTopicFilter none{0, nullptr};
            uint16_t count = 0;
            VektSearch* s = nullptr;
            const int code = Vekt_Search(b, &query, &none, 0, &count, &s, 0, nullptr, u'h', nullptr, nullptr);
            std::cout << "Vekt_Search " << code << " " << count << "\n";
            const std::vector<randomwalk::WalkStep> plan =
                randomwalk::drawSteps(steps, unsigned(rb.model.topics.size()), 40);
            if (!s) continue;
            for (const std::string& line : randomwalk::walkSteps(b, s, plan, randomwalk::Masks::Every))
              std::cout << line << "\n";
            Vekt_Srchclose(b, s);
          }
      Vekt_Close(b);
    }
  }
  std::remove(path.c_str());
  rmdir(dir);
  Vekt_Sessclose(session);
  return 0;
}

int show(bool broken, unsigned bookNo, unsigned seed) {
  std::mt19937 rng(seed);
  randomwalk::RandomBook rb;
  for (unsigned k = 0; k <= bookNo; ++k) rb = randomwalk::randomBook(rng, broken);
  for (size_t t = 0; t < rb.model.topics.size(); ++t)
    for (size_t r = 0; r < rb.model.topics[t].records.size(); ++r) {
      std::cout << "topic " << t + 1 << ", record " << r + 1 << "\n";
      for (const testkit::Line& line : rb.model.topics[t].records[r].lines) {
        std::cout << " ";
        for (const testkit::Word& w : line.words) std::cout << " " << std::string(w.begin(), w.end());
        std::cout << "\n";
      }
    }
  for (const std::u16string& q : rb.queries) std::cout << "query \"" << std::string(q.begin(), q.end()) << "\"\n";
  return 0;
}

// The walks of a trace file: label and lines.
std::vector<std::pair<std::string, std::vector<std::string>>> walks(const char* file) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0)
      out.push_back({line, {}});
    else if (!out.empty())
      out.back().second.push_back(line);
  }
  return out;
}

// The step's name: its first word.
std::string stepName(const std::string& line) { return line.substr(0, line.find(' ')); }

int compare(const char* oldFile, const char* newFile) {
  const auto before = walks(oldFile), after = walks(newFile);
  if (before.size() != after.size()) {
    std::cout << "walks: " << before.size() << " old, " << after.size() << " new\n";
    return 1;
  }
  size_t differ = 0, afterLost = 0, afterDiffer = 0;
  std::map<std::string, size_t> byStep;
  // A walk starts where the one before it on the same book left the
  // reading: "# book N (V)" names the book.
  auto book = [](const std::string& label) { return label.substr(0, label.find(')') + 1); };
  std::string differedBook;  // the book of the last walk that differed
  for (size_t k = 0; k < before.size(); ++k) {
    const auto& [label, was] = before[k];
    const auto& is = after[k].second;
    if (label != after[k].first) {
      std::cout << "walk " << k << " is " << label << " old, " << after[k].first << " new\n";
      return 1;
    }
    // The book keeps what an earlier walk left (the position, the record
    // starts it goes back to), also through walks that show no difference.
    const bool follows = differedBook == book(label);
    if (was == is) continue;
    differedBook = book(label);
    ++differ;
    size_t i = 0;
    bool lost = false;
    while (i < was.size() && i < is.size() && was[i] == is[i]) {
      lost = lost || was[i].rfind("Vekt_Nxtht -12202", 0) == 0;
      ++i;
    }
    lost = lost || (i < was.size() && was[i].rfind("Vekt_Nxtht -12202", 0) == 0);
    if (lost) ++afterLost;
    if (!lost && follows) ++afterDiffer;
    const std::string step = i < was.size() ? stepName(was[i]) : "(end)";
    ++byStep[(lost ? "after -12202, " : follows ? "after a differing walk, " : "") + step];
    std::cout << label << "\n  old: " << (i < was.size() ? was[i] : "(end)")
              << "\n  new: " << (i < is.size() ? is[i] : "(end)") << "\n";
  }
  std::cout << "walks " << before.size() << ", differ " << differ << " (after a ranked -12202: " << afterLost
            << "; else after a differing walk on the same book: " << afterDiffer << ")\n";
  for (const auto& [step, n] : byStep) std::cout << "  first difference at " << step << ": " << n << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "walk" && argc >= 4)
    return walk(std::string(argv[2]) == "broken", unsigned(std::atoi(argv[3])),
                argc > 4 ? unsigned(std::atoi(argv[4])) : 20260131u);
  if (verb == "show" && argc >= 4)
    return show(std::string(argv[2]) == "broken", unsigned(std::atoi(argv[3])),
                argc > 4 ? unsigned(std::atoi(argv[4])) : 20260131u);
  if (verb == "compare" && argc == 4) return compare(argv[2], argv[3]);
  std::cerr << "usage: walkdiff walk|show plain|broken BOOKS [SEED] | walkdiff compare OLD NEW\n";
  return 2;
}
