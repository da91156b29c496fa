// The installed man pages cut into topics at their ".SH" sections, as the
// book writer's timing and the tests that search a real book take them.
#pragma once

#include <algorithm>
#include <string>

#include "book_pdf.h"

namespace bench {

// Roff text of one line with its escapes resolved roughly; Latin-1 only.
inline std::string plainRoff(const std::string& line) {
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

inline std::string unquoteRoff(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

// Adds a man page's sections as topics of doc, ids "pageNo.section" and
// titles name + section name; returns the text bytes taken. Each section is
// one paragraph (the book model cuts it into records of printed lines);
// request lines are dropped, the arguments of font macros and the text
// lines kept, escapes resolved roughly, characters outside Latin-1 printed
// as '?', words over 100 bytes left out.
inline size_t addManPage(const std::string& name, const std::string& roff, unsigned pageNo,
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
      std::string title = plainRoff(unquoteRoff(line.size() > 4 ? line.substr(4) : "SECTION"));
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
      text = plainRoff(unquoteRoff(line.substr(line.find(' ') + 1)));
      if (line.rfind(".TP", 0) == 0 || line.rfind(".IP", 0) == 0) {
        // The argument is an indent or a tag; keep tags only.
        if (text.find_first_not_of("0123456789. ") == std::string::npos) continue;
      }
    } else if (line.empty()) {
      flush();
      continue;
    } else {
      text = plainRoff(line);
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

}  // namespace bench
