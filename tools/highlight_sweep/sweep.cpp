// The highlight sweep's searcher (README.md here): searches words of typeset
// pages through the plug-in and tells, for each, whether its place on its
// page is highlighted by any of the results. Built against one tree's
// viewer host and run with that tree's plug-in, so that two builds are
// compared on the same targets.
//
//   sweep targets [--chars UTF8CHARS] [--inner] [--sample N] PDF...   > targets.tsv
//   sweep run PLUGINS_DIR targets.tsv                        > results.tsv
//   sweep words PDF PAGE         the words of a page as the host cuts them
//
// targets: for each page, its first and last words of text (the page's top
// and bottom lines, the running head and foot, left out); with --sample N
// only N pages of a document (spread over it) besides every page whose last
// word ends in "-" or "/" and the page after it; with --chars also every
// word that holds one of those characters; with --inner also every word that
// the page prints inside a piece of a page word. Each target carries the queries a
// user would type for it, one line each: PDF, page (from 0), box, why, page
// word, query.
// run: each query is searched once a document (Fuzzy, titles and text, as
// the dialog starts), every result is selected in turn (at most
// kMaxResults), and the words highlighted on each page are gathered; a
// target is HIT when a highlighted word's box overlaps its box. Adds to each
// target line HIT or MISS and the number of results.
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_user.h"
#include "host.h"
#include "page_views.h"

using tavik::host::DialogUser;
using tavik::host::ViewerHost;
using tavik::host::WordInfo;

namespace {

constexpr int kMaxResults = 80;

struct Box {
  double l, b, r, t;
};

int pageCountOf(const std::string& path) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(path.c_str());
  return static_cast<int>(pdf.getAllPages().size());
}

bool onLine(const WordInfo& w, const WordInfo& line) {
  return std::fabs(w.bottom - line.bottom) < std::max(line.top - line.bottom, 1.0) / 2;
}

// Indexes of the page's words of text: its top and bottom lines left out.
std::vector<int> bodyWords(const std::vector<WordInfo>& words) {
  std::vector<int> out;
  if (words.empty()) return out;
  const auto [lo, hi] = std::minmax_element(words.begin(), words.end(),
                                            [](const auto& a, const auto& b) { return a.bottom < b.bottom; });
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!onLine(words[i], *lo) && !onLine(words[i], *hi)) out.push_back(static_cast<int>(i));
  return out;
}

// UTF-8 code points.
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}
std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool isWordChar(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// What a user types for a page word: the word without the marks around it
// (an option's leading dashes kept), and its first run of letters and
// digits when that differs. Queries with characters the query language
// reads as operators are left out.
std::vector<std::string> queriesFor(const std::string& text) {
  std::u32string w = decode(text);
  // The small tilde and circumflex that groff prints for typed ones.
  for (char32_t& c : w) c = c == 0x02DC ? U'~' : c == 0x02C6 ? U'^' : c;
  while (!w.empty() && !isWordChar(w.front()) && w.front() != '-' && w.front() != '/') w.erase(w.begin());
  while (!w.empty() && !isWordChar(w.back())) w.pop_back();
  std::vector<std::string> out;
  auto usable = [](const std::u32string& q) {
    if (q.empty()) return false;
    bool letters = false;
    for (char32_t c : q) {
      if (std::u32string(U"&|!,()*?\"'\u2018\u2019\u201C\u201D").find(c) != std::u32string::npos)
        return false;
      if (c > 0xFF) return false;
      letters = letters || isWordChar(c);
    }
    return letters;
  };
  if (usable(w)) out.push_back(encode(w));
  std::size_t a = 0;
  while (a < w.size() && !isWordChar(w[a])) ++a;
  std::size_t e = a;
  while (e < w.size() && isWordChar(w[e])) ++e;
  if (e - a >= 2) {
    const std::u32string run = w.substr(a, e - a);
    if (run != w && usable(run)) out.push_back(encode(run));
  }
  return out;
}

int targets(int argc, char** argv) {
  std::u32string chars;
  int sample = 0;
  bool inner = false;
  std::vector<std::string> pdfs;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--chars" && i + 1 < argc)
      chars = decode(argv[++i]);
    else if (a == "--inner")
      inner = true;
    else if (a == "--sample" && i + 1 < argc)
      sample = std::stoi(argv[++i]);
    else
      pdfs.push_back(a);
  }
  ViewerHost host(tavik::host::defaultConfig());
  for (const std::string& pdf : pdfs) {
    int pages = 0;
    try {
      pages = pageCountOf(pdf);
    } catch (const std::exception& e) {
      std::cerr << pdf << ": " << e.what() << "\n";
      continue;
    }
    HostAVDoc doc = host.openDocument(pdf);
    if (!doc) continue;
    HostPDDoc pd = tavik::host::pdDocOf(doc);
    std::vector<std::vector<WordInfo>> words(pages);
    std::vector<std::vector<int>> body(pages);
    for (int p = 0; p < pages; ++p) {
      words[p] = tavik::host::pageWords(pd, p);
      body[p] = bodyWords(words[p]);
    }
    std::set<int> chosen;
    for (int p = 0; p < pages; ++p) {
      if (sample <= 0) chosen.insert(p);
      if (body[p].empty()) continue;
      const std::string& last = words[p][body[p].back()].text;
      if (!last.empty() && (last.back() == '-' || last.back() == '/')) {
        chosen.insert(p);
        if (p + 1 < pages) chosen.insert(p + 1);
      }
    }
    if (sample > 0) {
      for (int k = 0; k < sample && k < pages; ++k)
        chosen.insert(static_cast<int>((k * 2L + 1) * pages / (2L * sample)));
    }
    auto emit = [&](int p, int i, const char* why) {
      const WordInfo& w = words[p][i];
      // The whole word that the page cut into pieces ("well-" "kept",
      // "--sort" "=" "WORD"), as a user types it.
      std::string whole = w.text;
      for (std::size_t k = static_cast<std::size_t>(i);
           k + 1 < words[p].size() && (words[p][k].group0 & 0x200) && !(words[p][k].group1 & 0x8000); ++k)
        whole += words[p][k + 1].text;
      std::vector<std::string> qs = queriesFor(whole);
      for (const std::string& q : queriesFor(w.text))
        if (std::find(qs.begin(), qs.end(), q) == qs.end()) qs.push_back(q);
      for (const std::string& q : qs) {
        std::cout << pdf << '\t' << p << '\t' << w.left << ' ' << w.bottom << ' ' << w.right << ' ' << w.top
                  << '\t' << why << '\t' << w.text << '\t' << q << '\n';
      }
    };
    for (int p : chosen) {
      if (body[p].empty()) continue;
      emit(p, body[p].front(), "first");
      if (body[p].size() > 1) emit(p, body[p].back(), "last");
    }
    if (!chars.empty()) {
      for (int p = 0; p < pages; ++p) {
        for (int i : body[p]) {
          const std::u32string t = decode(words[p][i].text);
          if (std::any_of(t.begin(), t.end(),
                          [&](char32_t c) { return chars.find(c) != std::u32string::npos; }))
            emit(p, i, "chars");
        }
      }
    }
    if (inner) {
      // Words that the page prints inside a piece: before a mark at which
      // the plug-in cuts no word ("SHELL}\"", "--help]", "HEAD˜5"), or after
      // a piece of the same run that holds one of its cut characters before
      // the "-" or "/" that joins them ("none”-" "value,", "null)-"
      // "terminated").
      auto isCut = [](char32_t c) { return std::u32string(U",.;:?!)('\"\u201D\u2019").find(c) != std::u32string::npos; };
      auto isJoin = [](char32_t c) { return c == '-' || c == '/'; };
      auto bindsWord = [](char32_t c) { return c == '_' || c == '|' || c == '\''; };
      for (int p = 0; p < pages; ++p) {
        for (int i : body[p]) {
          const std::u32string t = decode(words[p][i].text);
          bool markInside = false, seenWord = false;
          for (char32_t c : t) {
            if (isWordChar(c)) seenWord = true;
            else if (seenWord && !isCut(c) && !isJoin(c) && !bindsWord(c)) markInside = true;
          }
          bool afterCut = false;
          if (i > 0) {
            const WordInfo& before = words[p][static_cast<std::size_t>(i - 1)];
            const std::u32string b = decode(before.text);
            if ((before.group0 & 0x200) && !(before.group1 & 0x8000) && b.size() >= 2 && isJoin(b.back()))
              afterCut = std::any_of(b.begin(), b.end() - 1, isCut);
          }
          if (markInside || afterCut) emit(p, i, "inner");
        }
      }
    }
    host.closeDocument(doc);
  }
  return 0;
}

struct Target {
  std::string line;  // as read
  std::string pdf, query;
  int page = 0;
  Box box{};
};

bool overlaps(const Box& a, const Box& b) {
  const double w = std::min(a.r, b.r) - std::max(a.l, b.l);
  const double h = std::min(a.t, b.t) - std::max(a.b, b.b);
  return w > 0.5 && h > 0.5;
}

int run(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string plugins = argv[2];
  std::ifstream in(argv[3]);
  std::vector<Target> all;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    if (f.size() < 6) continue;
    Target t;
    t.line = line;
    t.pdf = f[0];
    t.page = std::stoi(f[1]);
    std::stringstream bs(f[2]);
    bs >> t.box.l >> t.box.b >> t.box.r >> t.box.t;
    t.query = f[5];
    all.push_back(t);
  }
  ViewerHost host(tavik::host::defaultConfig());
  if (host.loadPlugins(plugins) < 1) {
    std::cerr << "sweep: the plug-in did not start\n";
    return 1;
  }
  int status = 0;
  {
    DialogUser user(host);
    std::map<std::string, std::vector<const Target*>> byPdf;
    for (const Target& t : all) byPdf[t.pdf].push_back(&t);
    for (const auto& [pdf, ts] : byPdf) {
      HostAVDoc doc = host.openDocument(pdf);
      if (!doc) {
        for (const Target* t : ts) std::cout << t->line << "\tNODOC\t0\n";
        continue;
      }
      HostPDDoc pd = tavik::host::pdDocOf(doc);
      std::map<int, std::vector<WordInfo>> pageWordCache;
      auto wordsOf = [&](int p) -> const std::vector<WordInfo>& {
        auto it = pageWordCache.find(p);
        if (it == pageWordCache.end()) it = pageWordCache.emplace(p, tavik::host::pageWords(pd, p)).first;
        return it->second;
      };
      struct Found {
        std::map<int, std::set<int>> lit;  // page -> highlighted word indexes
        int results = 0;
      };
      std::map<std::string, Found> byQuery;
      for (const Target* t : ts) {
        auto it = byQuery.find(t->query);
        if (it == byQuery.end()) {
          Found found;
          if (!user.dialog()) host.executeMenuItem("dovk:ZARVOTAVIKSearch");
          if (user.dialog()) {
            user.typeQuery(t->query);
            user.press("Search");
            const int n = static_cast<int>(user.resultTitles().size());
            found.results = n;
            for (int k = 0; k < std::min(n, kMaxResults); ++k) {
              if (k > 0 && !user.selectResult(k)) continue;
              if (!user.pagesShown()) {
                if (auto sel = tavik::host::selectionOf(doc))
                  found.lit[sel->page].insert(sel->words.begin(), sel->words.end());
              } else {
                const auto labels = user.pageLabels();
                for (std::size_t j = 0; j < labels.size(); ++j) {
                  user.choosePageAt(static_cast<int>(j));
                  if (auto sel = tavik::host::selectionOf(doc))
                    found.lit[sel->page].insert(sel->words.begin(), sel->words.end());
                }
              }
            }
          }
          it = byQuery.emplace(t->query, std::move(found)).first;
        }
        bool hit = false;
        const auto pit = it->second.lit.find(t->page);
        if (pit != it->second.lit.end()) {
          const auto& ws = wordsOf(t->page);
          for (int i : pit->second) {
            if (i < 0 || static_cast<std::size_t>(i) >= ws.size()) continue;
            const WordInfo& w = ws[static_cast<std::size_t>(i)];
            if (overlaps(t->box, {w.left, w.bottom, w.right, w.top})) hit = true;
          }
        }
        std::cout << t->line << '\t' << (hit ? "HIT" : "MISS") << '\t' << it->second.results << '\n';
        if (std::getenv("SWEEP_SHOW") && pit != it->second.lit.end()) {
          // What the results highlighted on the target's page.
          const auto& ws = wordsOf(t->page);
          for (int i : pit->second) {
            if (i >= 0 && static_cast<std::size_t>(i) < ws.size())
              std::cerr << "  " << i << " " << ws[static_cast<std::size_t>(i)].text << "\n";
          }
        }
      }
      if (user.dialog()) user.closeBox();
      DialogUser::settle();
      host.closeDocument(doc);
      DialogUser::settle();
    }
  }
  host.unloadPlugins();
  return status;
}

}  // namespace

// The words of one page as the host cuts them, with their attribute bits:
// index, group 0, group 1 (hexadecimal), text.
int wordsOfPage(int argc, char** argv) {
  if (argc < 4) return 2;
  ViewerHost host(tavik::host::defaultConfig());
  HostAVDoc doc = host.openDocument(argv[2]);
  if (!doc) return 1;
  const auto words = tavik::host::pageWords(tavik::host::pdDocOf(doc), std::stoi(argv[3]));
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::printf("%zu\t%04x\t%04x\t%s\n", i, words[i].group0, words[i].group1, words[i].text.c_str());
  }
  host.closeDocument(doc);
  return 0;
}

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "words") return wordsOfPage(argc, argv);
  if (cmd == "targets") return targets(argc, argv);
  if (cmd == "run") return run(argc, argv);
  std::cerr << "usage: sweep targets [--chars C] [--inner] [--sample N] PDF... | sweep run PLUGINS_DIR TARGETS\n";
  return 2;
}
