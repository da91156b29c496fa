// The selected topic's hit words from the book, the topic's title line on a
// page, and one highlight row for each page that holds hit words.
#include <wx/strconv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "code_page.h"
#include "host_calls.h"
#include "host_frame.h"
#include "message_box.h"
#include "search_dialog.h"

using namespace hostentry;

namespace {

constexpr std::size_t kWordTextSize = 80;  // 79 characters and a zero
// The longest run of pieces of one page word that is read as one (a path
// or URL the page cuts at its slashes may be long).
constexpr std::size_t kPieceRunSize = 1024;
constexpr std::size_t kTitleBufferSize = 256;
constexpr std::uint16_t kRunsOn = 0x200, kRunOnDash = 0x800, kEndsLine = 0x8000;

// The characters at which a page word is cut before it is compared: the
// closing quotation marks, typographic (0x94, 0x92) and straight, among them.
bool isCutCharacter(unsigned char c) {
  return std::strchr(" ,.;:?!)('\"", c) != nullptr || c == 0x94 || c == 0x92;
}

bool joins(std::uint16_t group0) { return (group0 & kRunsOn) && !(group0 & kRunOnDash); }

std::string wordText(HostWord word) {
  char text[kWordTextSize] = {};
  hostCall<WordText>(word, text, static_cast<std::int32_t>(kWordTextSize - 1));
  text[kWordTextSize - 1] = '\0';
  return text;
}

struct PageWord {
  std::string text;
  std::uint16_t group0 = 0, group1 = 0;
};

// Each word of a page, to `read`, between acquiring and releasing the
// page's words.
template <class Read>
void readEachWord(HostWordFinder finder, std::int32_t page, Read read) {
  std::int32_t n = 0;
  hostCall<AcquirePageWords>(finder, page, nullptr, nullptr, 0, &n);
  for (std::int32_t i = 0; i < n; ++i) {
    HostWord w = hostCall<WordByIndex>(finder, i);
    if (!w) break;
    read(w);
  }
  hostCall<ReleasePageWords>(finder, page);
}

// A page's words with their attribute bits, read at once.
std::vector<PageWord> readPageWords(HostWordFinder finder, std::int32_t page) {
  std::vector<PageWord> words;
  readEachWord(finder, page, [&](HostWord w) {
    words.push_back({wordText(w), hostCall<WordAttributes>(w, 0), hostCall<WordAttributes>(w, 1)});
  });
  return words;
}

// Where a word is printed: the foot of its box, the box's height and its
// left edge (page space, upwards).
struct WordPlace {
  double bottom = 0, height = 0, left = 0;
};

std::vector<WordPlace> readWordPlaces(HostWordFinder finder, std::int32_t page) {
  std::vector<WordPlace> places;
  readEachWord(finder, page, [&](HostWord w) {
    HostQuad q{};
    WordPlace place;
    if (hostCall<WordQuad>(w, 0, &q)) {
      const auto [low, high] = std::minmax({q.topLeftY, q.topRightY, q.bottomLeftY, q.bottomRightY});
      place = {low / 65536.0, (static_cast<double>(high) - low) / 65536.0,
               std::min(q.topLeftX, q.bottomLeftX) / 65536.0};
    }
    places.push_back(place);
  });
  return places;
}

// The words printed on the line of `line` (their feet within half a height
// of its foot), left to right.
std::vector<std::size_t> wordsOnLine(const std::vector<WordPlace>& places, const WordPlace& line) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (std::fabs(places[i].bottom - line.bottom) < std::max(places[i].height, line.height) / 2)
      out.push_back(i);
  }
  std::stable_sort(out.begin(), out.end(),
                   [&](std::size_t a, std::size_t b) { return places[a].left < places[b].left; });
  return out;
}

// A roman numeral in one case, written as numerals are (not "iiii", "vx"
// or "ic"), 1 to 3999; 0 for any other text.
long romanNumber(const std::string& text) {
  static const std::pair<int, const char*> kRoman[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  if (text.empty() || text.size() > 15) return 0;
  const bool upper = std::isupper(static_cast<unsigned char>(text[0])) != 0;
  std::string lower;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0 || u >= 0x80 || !std::strchr("ivxlcdm", std::tolower(u)) || (std::isupper(u) != 0) != upper)
      return 0;
    lower += static_cast<char>(std::tolower(u));
  }
  // Its value read greedily, then written back: only a numeral written as
  // numerals are reads back the same.
  long number = 0;
  for (std::size_t at = 0; at < lower.size();) {
    bool read = false;
    for (const auto& [value, letters] : kRoman) {
      if (lower.compare(at, std::strlen(letters), letters) == 0) {
        number += value;
        at += std::strlen(letters);
        read = true;
        break;
      }
    }
    if (!read) return 0;
  }
  if (number < 1 || number > 3999) return 0;
  std::string written;
  for (long rest = number; rest > 0;) {
    for (const auto& [value, letters] : kRoman) {
      if (rest >= value) {
        written += letters;
        rest -= value;
        break;
      }
    }
  }
  return written == lower ? number : 0;
}

// A page number as printed: nothing but digits, or a roman numeral
// ("iv", "XII"). `kind` tells them apart: 0 digits, 1 lower-case roman,
// 2 upper-case roman.
bool pageNumberOf(const std::string& text, long& number, int& kind) {
  if (!text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    number = std::stol(text);
    kind = 0;
    return true;
  }
  number = romanNumber(text);
  kind = !text.empty() && std::isupper(static_cast<unsigned char>(text[0])) ? 2 : 1;
  return number > 0;
}

// How a line at a page's top or foot reads on the next page at the same
// height: not alike, with the same words, or with the same words but for one
// page number, one more on the next page.
enum class Alike { No, Same, Numbered };

Alike printedAlike(const std::vector<PageWord>& first, const std::vector<std::size_t>& firstLine,
                   const std::vector<PageWord>& second, const std::vector<std::size_t>& secondLine) {
  if (firstLine.empty() || firstLine.size() != secondLine.size()) return Alike::No;
  bool numbered = false;
  for (std::size_t k = 0; k < firstLine.size(); ++k) {
    const std::string &a = first[firstLine[k]].text, &b = second[secondLine[k]].text;
    if (a == b) continue;
    long x = 0, y = 0;
    int xKind = 0, yKind = 0;
    if (numbered || !pageNumberOf(a, x, xKind) || !pageNumberOf(b, y, yKind) || xKind != yKind || y != x + 1)
      return Alike::No;
    numbered = true;
  }
  return numbered ? Alike::Numbered : Alike::Same;
}

// Whether a line stands apart from the rest of its page, as a running head
// or foot does: no other word of the page is printed within two of the
// line's heights of it. A line of text lies one line spacing from the next.
bool standsApart(const std::vector<WordPlace>& places, const std::vector<std::size_t>& line) {
  if (line.empty()) return false;
  double height = 0;
  for (std::size_t i : line) height = std::max(height, places[i].height);
  const double bottom = places[line.front()].bottom;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].height <= 0 || std::find(line.begin(), line.end(), i) != line.end()) continue;
    if (std::fabs(places[i].bottom - bottom) <= 2 * height) return false;
  }
  return true;
}

// The words of running lines on two pages side by side, a page and the next.
// A line at the page's first or last word, or its top or bottom line as
// printed, is a running head or foot when that line itself is shown to be
// one: the next page prints it at the same height with the page number,
// one more, in its place; or the next page prints it alike, the page's
// other end is such a numbered line, and the line either stands apart from
// the text on both pages or is printed alike at its height on every page of
// the document (the unnumbered half of a head and foot). A line of body
// text that the next page repeats stays text, whatever the other end of the
// page is, and so does a line that the topic's own text spells (`isText`),
// whatever it looks like.
struct PageSeam {
  std::vector<bool> running, nextRunning;
};

struct RunningLineTests {
  // Whether the words of a page's line are text the topic holds.
  std::function<bool(const std::vector<PageWord>&, const std::vector<std::size_t>&)> isText;
  // Whether every page prints the line (of a page's words) alike at the
  // height of `place`.
  std::function<bool(const std::vector<PageWord>&, const std::vector<std::size_t>&, const WordPlace& place)>
      onEveryPage;
};

PageSeam pageSeam(const std::vector<PageWord>& words, const std::vector<WordPlace>& places,
                  const std::vector<PageWord>& next, const std::vector<WordPlace>& nextPlaces,
                  const RunningLineTests& tests) {
  PageSeam seam;
  seam.running.assign(words.size(), false);
  seam.nextRunning.assign(next.size(), false);
  if (words.empty() || places.size() != words.size() || nextPlaces.size() != next.size()) return seam;
  struct Line {
    std::vector<std::size_t> here, there;
    Alike alike;
    WordPlace place;
    bool textHere = false, textThere = false;
  };
  // The lines of the page's first and last words, and its top and bottom
  // lines as printed (the word finder may read part of a head last).
  std::size_t top = 0, bottom = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].height <= 0) continue;
    if (places[top].height <= 0 || places[i].bottom > places[top].bottom) top = i;
    if (places[bottom].height <= 0 || places[i].bottom < places[bottom].bottom) bottom = i;
  }
  std::vector<Line> lines;
  for (const std::size_t end : {std::size_t{0}, words.size() - 1, top, bottom}) {
    Line line{wordsOnLine(places, places[end]), wordsOnLine(nextPlaces, places[end]), Alike::No, places[end]};
    if (std::any_of(lines.begin(), lines.end(), [&](const Line& seen) { return seen.here == line.here; }))
      continue;
    line.alike = printedAlike(words, line.here, next, line.there);
    if (line.alike != Alike::No) {
      line.textHere = tests.isText(words, line.here);
      line.textThere = tests.isText(next, line.there);
    }
    lines.push_back(std::move(line));
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Line& line = lines[k];
    const bool otherNumbered = std::any_of(lines.begin(), lines.end(), [&](const Line& other) {
      return &other != &line && other.alike == Alike::Numbered && !other.textHere && !other.textThere;
    });
    const bool isRunning = line.alike == Alike::Numbered ||
                           (line.alike == Alike::Same && otherNumbered &&
                            ((standsApart(places, line.here) && standsApart(nextPlaces, line.there)) ||
                             tests.onEveryPage(words, line.here, line.place)));
    if (!isRunning) continue;
    if (!line.textHere)
      for (std::size_t i : line.here) seam.running[i] = true;
    if (!line.textThere)
      for (std::size_t i : line.there) seam.nextRunning[i] = true;
  }
  return seam;
}

// A word's bytes as the words of a line of text are compared: letters and
// digits (any byte past ASCII among them); the rest separates words.
bool isWordByte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Appends the words of `text` (code page 850) to `out`.
void appendWords(const std::string& text, std::vector<std::string>& out) {
  for (std::size_t k = 0; k < text.size();) {
    if (!isWordByte(static_cast<unsigned char>(text[k]))) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < text.size() && isWordByte(static_cast<unsigned char>(text[end]))) ++end;
    out.push_back(text.substr(k, end - k));
    k = end;
  }
}

// Page word text (the host's Windows-1252) as the hit words hold it (code
// page 850), converted explicitly, so that accented letters compare.
std::string hitWordOfPage(const std::string& text) {
  static const wxCSConv windows1252(wxFONTENCODING_CP1252);
  return dovkToCodePage850(wxString(text.data(), windows1252, text.size()));
}

// Word text into the encoding of bookmark titles (PDModel 116).
std::string titleTextOf(const std::string& text) {
  std::string out(text.size(), '\0');
  if (!text.empty())
    hostCall<WordTextToPdfDoc>(text.data(), out.data(), static_cast<std::int32_t>(text.size()));
  return out;
}

// Typeset pages print typographic quotes and dashes where titles often hold
// plain ones (and the other way round; a grave accent typed as an opening
// quote prints as one): both sides are compared with the quotes and dashes
// folded to their plain forms (PDFDocEncoding).
std::string foldedQuotes(std::string text) {
  for (char& c : text) {
    switch (static_cast<unsigned char>(c)) {
      case 0x8F:
      case 0x90:
      case 0x60: c = '\''; break;  // single quotation marks, grave accent
      case 0x8D:
      case 0x8E: c = '"'; break;  // double quotation marks
      case 0x84:
      case 0x85: c = '-'; break;  // em and en dash
      default: break;
    }
  }
  return text;
}

}  // namespace

void dovkSearchDialog::dovkGetVektTopicHits(const char* topicId, VektSession* session, VektBook* book,
                                            VektSearch* search, std::set<std::string>* hitWords) {
  dovkFramed<int>("dovkSearchDialog::dovkGetVektTopicHits", 0, nullptr, [&]() -> int {
    topicWords_.clear();
    linesOnEveryPage_.clear();
    VektWchar line[VEKT_LINE_UNITS] = {};
    Vekt_Xincpy(session, line, topicId ? topicId : "");
    if (Vekt_Settpcid(book, line) != 0) {
      dovkMessageBox("Failed to access and analyse the (Index) Topic", "ZarvoTAVIK ERROR", kMessageError,
                     this);
      return 0;
    }
    char text[VEKT_XOUT_BYTES] = {};
    std::uint8_t mask[VEKT_MASK_BYTES] = {};
    while (Vekt_Getln(book, search, line, 0) == 0) {
      text[0] = '\0';
      Vekt_Xoutcpy(session, text, line);
      const std::size_t count = line[0];
      if (count == 0) continue;
      const bool textLine = text[1] == ' ';
      const bool titleLine = count >= 2 && text[1] == 'S' && text[2] == 'T';
      if (!textLine && !titleLine) continue;
      const bool hasHits = Vekt_Htmsk(book, search, mask, 0) == 0;
      const std::size_t length = hasHits ? std::min<std::size_t>(mask[0], count) : 0;
      // The line's words after its first blank (a title line's tag before it).
      const std::size_t size = std::min<std::size_t>(count, std::strlen(text + 1));
      for (std::size_t k = std::min(size, static_cast<std::size_t>(std::strcspn(text + 1, " "))) + 1;
           k <= size;) {
        if (!isWordByte(static_cast<unsigned char>(text[k]))) {
          ++k;
          continue;
        }
        TopicWord word;
        for (; k <= size && isWordByte(static_cast<unsigned char>(text[k])); ++k) {
          word.text += text[k];
          if (k <= length && mask[k] == 1) word.hit = true;
        }
        topicWords_.push_back(std::move(word));
      }
      if (!hasHits) continue;
      for (std::size_t k = 1; k <= length;) {
        if (mask[k] != 1) {
          ++k;
          continue;
        }
        std::size_t end = k;
        while (end <= length && mask[end] == 1) ++end;
        hitWords->insert(std::string(text + k, end - k));
        k = end;
      }
    }
    return 1;
  });
}

std::int32_t dovkSearchDialog::dovkWordLocation(HostWordFinder finder, std::int32_t page, const char* title,
                                                std::int32_t start, std::int32_t forStart) {
  return dovkTitleLine(finder, page, title, start, 0, forStart);
}

std::int32_t dovkSearchDialog::dovkTitleLine(HostWordFinder finder, std::int32_t page, const char* title,
                                             std::int32_t start, int earlier, std::int32_t forStart) {
  std::int32_t i = start;
  const std::int32_t result =
      dovkFramed<std::int32_t>("dovkSearchDialog::dovkWordLocation", -1, nullptr, [&]() -> std::int32_t {
        std::int32_t n = 0;
        hostCall<AcquirePageWords>(finder, page, nullptr, nullptr, 0, &n);
        // The title's words; a blank-only title has none.
        std::string copy = title ? std::string(title).substr(0, kTitleBufferSize - 1) : std::string();
        std::vector<std::string> words;
        for (std::size_t p = 0; p < copy.size();) {
          while (p < copy.size() && copy[p] == ' ') ++p;
          std::size_t e = p;
          while (e < copy.size() && copy[e] != ' ') ++e;
          if (e > p) words.push_back(foldedQuotes(copy.substr(p, e - p)));
          p = e;
        }
        // The last word compared as a prefix only when the buffer's first
        // word (blanks before it included) is 125 characters or longer.
        const std::size_t firstSpan = copy.find_first_not_of(' ') == std::string::npos ? copy.size()
                                      : copy.find(' ', copy.find_first_not_of(' ')) == std::string::npos
                                          ? copy.size()
                                          : copy.find(' ', copy.find_first_not_of(' '));
        const bool lastAsPrefix = firstSpan >= 125;

        bool matched = false;
        std::int32_t lastMatch = -1;  // a line passed over as an earlier one's
        while (!matched && i < n && !words.empty()) {
          HostWord w = hostCall<WordByIndex>(finder, i);
          const bool lineStart =
              i == 0 || (hostCall<WordAttributes>(hostCall<WordByIndex>(finder, i - 1), 1) & kEndsLine);
          if (lineStart && w) {
            std::string joined = wordText(w);
            if (joined == "|" && i + 1 < n) {
              ++i;
              w = hostCall<WordByIndex>(finder, i);
              joined = wordText(w);
            }
            // The line starts at the title's first word, also when the page
            // splits that word into parts (its last part would leave the
            // first ones out of the topic's range).
            const std::int32_t lineStartIndex = i;
            while (joins(hostCall<WordAttributes>(w, 0)) && !(hostCall<WordAttributes>(w, 1) & kEndsLine) &&
                   i + 1 < n) {
              ++i;
              w = hostCall<WordByIndex>(finder, i);
              joined = (joined + wordText(w)).substr(0, kWordTextSize - 1);
            }
            if (foldedQuotes(titleTextOf(joined)) == words[0]) {
              bool all = true;
              HostWord last = w;
              std::int32_t k = i;
              for (std::size_t t = 1; t < words.size() && all; ++t) {
                if (k + 1 >= n) {
                  all = false;
                  break;
                }
                last = hostCall<WordByIndex>(finder, ++k);
                std::string text = wordText(last);
                while (joins(hostCall<WordAttributes>(last, 0)) && k + 1 < n) {
                  last = hostCall<WordByIndex>(finder, ++k);
                  text = (text + wordText(last)).substr(0, kWordTextSize - 1);
                }
                const std::string converted = foldedQuotes(titleTextOf(text));
                all = t + 1 == words.size() && lastAsPrefix
                          ? converted.compare(0, words[t].size(), words[t]) == 0
                          : converted == words[t];
              }
              if (all && (hostCall<WordAttributes>(last, 1) & kEndsLine)) {
                if (earlier-- > 0) {
                  lastMatch = lineStartIndex;
                  i = k;  // the search goes on after this line
                } else {
                  matched = true;
                  i = lineStartIndex;
                  break;
                }
              }
            }
          }
          ++i;
        }
        // Fewer lines than bookmarks of the title: a start takes the last
        // one there is.
        if (!matched) i = forStart ? std::max<std::int32_t>(lastMatch, 0) : n;
        hostCall<ReleasePageWords>(finder, page);
        return i;
      });
  return result < 0 ? i : result;
}

std::int32_t dovkSearchDialog::dovkCreateHiliteInfo(HostWordFinder finder, std::int32_t rows,
                                                    std::int32_t page, std::int32_t firstWord,
                                                    std::int32_t wordLimit,
                                                    const std::set<std::string>* hitWords,
                                                    SearchInformation* record) {
  return dovkFramed<std::int32_t>(
      "dovkSearchDialog::dovkCreateHiliteInfo", rows, nullptr, [&]() -> std::int32_t {
        const std::vector<PageWord> words = readPageWords(finder, page);
        const std::int32_t n = static_cast<std::int32_t>(words.size());
        const std::int32_t from = std::max(0, firstWord);
        const std::int32_t limit = std::min(n, wordLimit);
        // The page's first words of text may end a word that the page before
        // broke at its foot: the pieces of it that were hits are marked. The
        // join only adds: those words are matched as if nothing had been
        // joined too, since a page that ends in "/" or "-" (a path, a range,
        // "pre-") may not break a word at all. (Each display starts without
        // a join, so one only reaches the page after its own.)
        const std::vector<std::int32_t> joinedHere =
            nextPageJoin_.page == page ? nextPageJoin_.marks : std::vector<std::int32_t>{};
        nextPageJoin_ = {};
        // The page's first and last lines in the word finder's order, which
        // may read a head or foot, or part of one, before the first or after
        // the last line of text: the first word of the last lines (a word
        // broken there may go on at the next page's top, past the running
        // foot and head) and the last word of the first lines.
        constexpr std::size_t kEndLines = 4;
        std::vector<std::int32_t> lineStarts = {0};
        for (std::int32_t k = 0; k + 1 < n; ++k) {
          if (words[static_cast<std::size_t>(k)].group1 & kEndsLine) lineStarts.push_back(k + 1);
        }
        const std::int32_t lastLine =
            lineStarts.size() > kEndLines ? lineStarts[lineStarts.size() - kEndLines] : 0;
        const std::int32_t firstLineEnd = lineStarts.size() > kEndLines ? lineStarts[kEndLines] - 1 : n - 1;
        // What is read of this page and its neighbours beyond its words, once.
        std::int32_t pageCount = -1;
        auto pages = [&] {
          if (pageCount < 0) pageCount = hostCall<PageCount>(record->pdDoc);
          return pageCount;
        };
        std::vector<WordPlace> places;
        bool placesRead = false;
        auto placesHere = [&]() -> const std::vector<WordPlace>& {
          if (!placesRead) places = readWordPlaces(finder, page);
          placesRead = true;
          return places;
        };
        // The words and places of this page and of the pages beside it, each
        // read once.
        struct ReadPage {
          std::vector<PageWord> words;
          std::vector<WordPlace> places;
        };
        std::map<std::int32_t, ReadPage> readPages;
        auto pageAt = [&](std::int32_t p) -> const ReadPage& {
          auto it = readPages.find(p);
          if (it == readPages.end()) {
            ReadPage read;
            read.words = p == page ? words : readPageWords(finder, p);
            read.places = p == page ? placesHere() : readWordPlaces(finder, p);
            it = readPages.emplace(p, std::move(read)).first;
          }
          return it->second;
        };
        RunningLineTests tests;
        // A page line is the topic's text when the topic's words spell it,
        // a hit among them; its first and last words may be pieces of words
        // broken at the line's ends. A line of page numbers alone proves
        // nothing.
        tests.isText = [&](const std::vector<PageWord>& pageWords, const std::vector<std::size_t>& line) {
          std::vector<std::string> spelt;
          for (std::size_t i : line) appendWords(hitWordOfPage(pageWords[i].text), spelt);
          long number = 0;
          int kind = 0;
          if (std::all_of(spelt.begin(), spelt.end(),
                          [&](const std::string& w) { return pageNumberOf(w, number, kind); }))
            return false;
          auto spells = [&](const std::string& topicWord, std::size_t k) {
            const std::string& word = spelt[k];
            if (topicWord == word) return true;
            if (topicWord.size() <= word.size()) return false;
            const bool endOfOne =
                k == 0 && topicWord.compare(topicWord.size() - word.size(), word.size(), word) == 0;
            const bool startOfOne = k + 1 == spelt.size() && topicWord.compare(0, word.size(), word) == 0;
            return endOfOne || startOfOne;
          };
          for (std::size_t at = 0; at + spelt.size() <= topicWords_.size(); ++at) {
            bool same = true, hit = false;
            for (std::size_t k = 0; k < spelt.size() && same; ++k) {
              same = spells(topicWords_[at + k].text, k);
              hit = hit || topicWords_[at + k].hit;
            }
            if (same && hit) return true;
          }
          return false;
        };
        tests.onEveryPage = [&](const std::vector<PageWord>& pageWords, const std::vector<std::size_t>& line,
                                const WordPlace& place) {
          if (pages() < 3) return false;
          std::string key = std::to_string(std::lround(place.bottom));
          for (std::size_t i : line) key += '\n' + pageWords[i].text;
          const auto known = linesOnEveryPage_.find(key);
          if (known != linesOnEveryPage_.end()) return known->second;
          bool every = true;
          for (std::int32_t p = 0; p < pages() && every; ++p) {
            const auto it = readPages.find(p);
            const std::vector<PageWord> there =
                it != readPages.end() ? it->second.words : readPageWords(finder, p);
            if (there.empty()) continue;
            const std::vector<WordPlace> at =
                it != readPages.end() ? it->second.places : readWordPlaces(finder, p);
            every = printedAlike(pageWords, line, there, wordsOnLine(at, place)) == Alike::Same;
          }
          linesOnEveryPage_[key] = every;
          return every;
        };
        // The words of running lines of a page, as the pages on either side
        // of it show them: a line shown to be running at one of its page's
        // ends is running at the other too.
        std::map<std::int32_t, std::vector<bool>> runningOfPage;
        auto runningOf = [&](std::int32_t p) -> const std::vector<bool>& {
          const auto known = runningOfPage.find(p);
          if (known != runningOfPage.end()) return known->second;
          const ReadPage& here = pageAt(p);
          std::vector<bool> running(here.words.size(), false);
          if (p + 1 < pages()) {
            const ReadPage& next = pageAt(p + 1);
            running = pageSeam(here.words, here.places, next.words, next.places, tests).running;
          }
          if (p > 0) {
            const ReadPage& before = pageAt(p - 1);
            const PageSeam seen = pageSeam(before.words, before.places, here.words, here.places, tests);
            for (std::size_t k = 0; k < running.size() && k < seen.nextRunning.size(); ++k)
              if (seen.nextRunning[k]) running[k] = true;
          }
          return runningOfPage.emplace(p, std::move(running)).first->second;
        };
        // Where the text of the page ends and that of the next page begins,
        // past the running foot and head, read once a word at the page's end
        // runs on.
        struct TextEnds {
          std::int32_t lastText = -1;      // the page's last word of text (-1: none)
          std::int32_t nextFirstText = 0;  // the next page's first word of text
        } seam;
        std::vector<PageWord> nextWords;
        bool seamRead = false;
        auto pageEnd = [&]() -> const TextEnds& {
          if (!seamRead) {
            seamRead = true;
            seam.lastText = n - 1;
            if (page + 1 < pages()) {
              nextWords = pageAt(page + 1).words;
              const std::vector<bool>& here = runningOf(page);
              while (seam.lastText >= 0 && here[static_cast<std::size_t>(seam.lastText)]) --seam.lastText;
              const std::vector<bool>& there = runningOf(page + 1);
              while (seam.nextFirstText < static_cast<std::int32_t>(there.size()) &&
                     there[static_cast<std::size_t>(seam.nextFirstText)])
                ++seam.nextFirstText;
            }
          }
          return seam;
        };
        // The words of the page's running head and foot: no part of any hit.
        auto runningLines = [&]() { return runningOf(page); };
        // Whether the word i is the page's last word of text, where a word
        // broken at the page's foot has its first piece.
        auto endsText = [&](std::int32_t i) { return i + 1 >= lastLine && i == pageEnd().lastText; };
        // An option keeps its leading dashes on the page ("--login"): it is a hit
        // as typed whole and as its word alone.
        auto isHit = [&](const std::string& pageText) {
          if (hitWords->count(hitWordOfPage(pageText)) > 0) return true;
          const std::size_t word = pageText.find_first_not_of('-');
          return word > 0 && word != std::string::npos &&
                 hitWords->count(hitWordOfPage(pageText.substr(word))) > 0;
        };
        auto cutAtPunctuation = [](std::string& t) {
          t.resize(std::find_if(t.begin(), t.end(),
                                [](char c) { return isCutCharacter(static_cast<unsigned char>(c)); }) -
                   t.begin());
        };
        // The page's hits, the words of running lines (`running`, when known)
        // left out: no join or piece run starts at one or takes one in.
        // Fills the marked words of this page and those of the next page that
        // are pieces of a hit broken at this page's foot.
        std::set<std::int32_t> marked, nextMarked;
        auto markHits = [&](const std::vector<bool>& running) {
          auto isRunning = [&](std::int32_t k) {
            return !running.empty() && running[static_cast<std::size_t>(k)];
          };
          marked.clear();
          nextMarked.clear();
          for (std::int32_t i = from; i < limit; ++i) {
            if (isRunning(i)) continue;
            // The page words of the joined text: (on the next page, index).
            std::vector<std::pair<bool, std::int32_t>> pieces = {{false, i}};
            const PageWord* word = &words[static_cast<std::size_t>(i)];
            std::string text = word->text;
            // The same join without the hyphens that the typesetter put at line
            // ends ("re-" "quires" reads "requires").
            std::string unbroken = text;
            std::vector<std::string> parts = {text};  // the joined page words
            // Where each joined page word begins in `text` and in `unbroken`.
            std::vector<std::size_t> textStarts = {0}, unbrokenStarts = {0};
            auto endsInJoin = [&] {
              const std::size_t s = text.size();
              if (s == 0 || (text[s - 1] != '-' && text[s - 1] != '/')) return false;
              return s == 1 || (text[s - 2] != '-' && text[s - 2] != '/');
            };
            // A dash that stands alone ("tally - count") is no first part of
            // the word after it, which is looked at by itself.
            const bool loneDash = text == "-";
            bool onNextPage = false;
            std::int32_t nextAt = 0;  // the next page's word to join next
            while (!loneDash && endsInJoin()) {
              // The page's last word of text, broken at its foot, goes on at
              // the next page's first word of text.
              if (!onNextPage && endsText(i)) {
                onNextPage = true;
                nextAt = seam.nextFirstText;
              }
              const PageWord* next = nullptr;
              if (onNextPage) {
                if (nextAt < static_cast<std::int32_t>(nextWords.size())) {
                  next = &nextWords[static_cast<std::size_t>(nextAt)];
                  pieces.push_back({true, nextAt++});
                }
              } else if (i + 1 < n && !isRunning(i + 1)) {
                next = &words[static_cast<std::size_t>(++i)];
                pieces.push_back({false, i});
              }
              if (next) {
                const bool lineBreak = (word->group1 & kEndsLine) != 0;
                word = next;
                parts.push_back(next->text);
                if (lineBreak && !unbroken.empty() && unbroken.back() == '-') unbroken.pop_back();
                textStarts.push_back(text.size());
                unbrokenStarts.push_back(unbroken.size());
                unbroken = (unbroken + next->text).substr(0, kWordTextSize - 1);
                text = (text + next->text).substr(0, kWordTextSize - 1);
              }
              if (text.size() >= kWordTextSize - 1 || !next) {
                if (!text.empty() && (text.back() == '-' || text.back() == '/')) text.pop_back();
                if (!unbroken.empty() && (unbroken.back() == '-' || unbroken.back() == '/'))
                  unbroken.pop_back();
                break;
              }
            }
            auto mark = [&](const std::pair<bool, std::int32_t>& piece) {
              (piece.first ? nextMarked : marked).insert(piece.second);
            };
            const std::size_t joined = pieces.size() - 1;
            const std::size_t uncut = text.size(), unbrokenUncut = unbroken.size();
            cutAtPunctuation(text);
            cutAtPunctuation(unbroken);
            // The hit takes the joined words that its text reaches: a cut
            // inside a word ("null”-" "value", cut at the quote) ends it there.
            auto markReached = [&](const std::vector<std::size_t>& starts, std::size_t length,
                                   std::size_t uncutLength) {
              for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (length == uncutLength || (k < starts.size() && starts[k] < length)) mark(pieces[k]);
              }
            };
            if (isHit(text)) {
              markReached(textStarts, text.size(), uncut);
            } else if (unbroken.size() < text.size() && isHit(unbroken)) {
              markReached(unbrokenStarts, unbroken.size(), unbrokenUncut);
            } else if (joined > 0) {
              // Each joined page word alone, without the "-" or "/" that joined it
              // (a word may hold more of them: "--no-").
              // A part is a hit as printed too, with that "-" ("self-" of
              // self-contained), as it is where nothing is joined.
              for (std::size_t m = 0; m <= joined; ++m) {
                std::string part = parts[m], printed = parts[m];
                if (m < joined && !part.empty()) part.pop_back();
                const std::size_t before = part.size();
                cutAtPunctuation(part);
                cutAtPunctuation(printed);
                if (isHit(part) || (m < joined && isHit(printed))) mark(pieces[m]);
                if (part.size() < before) break;  // the joined text ends at a cut character
              }
            }
          }
          // A word the page cut into pieces at inner punctuation ("--sort" "="
          // "WORD") is also a hit as typed whole; one broken at the page's foot
          // ("--no-") goes on with the pieces at the next page's top.
          for (std::int32_t i = from; i < limit; ++i) {
            if (isRunning(i)) continue;
            std::string whole;
            std::vector<std::pair<bool, std::int32_t>> pieces;  // as in the join above
            std::vector<std::size_t> starts;                    // where each piece begins in `whole`
            // The same run without the hyphens that the typesetter put at line
            // ends ("$" "HAR-" "BOUR_LOG" reads "$HARBOUR_LOG").
            std::string unbroken;
            std::vector<std::size_t> unbrokenStarts;
            bool hyphenBreak = false;  // the last piece ends its line in a hyphen
            std::int32_t last = i;
            auto add = [&](const PageWord& w, bool onNextPage, std::int32_t index) {
              pieces.push_back({onNextPage, index});
              starts.push_back(whole.size());
              whole = (whole + w.text).substr(0, kPieceRunSize);
              if (hyphenBreak && !unbroken.empty()) unbroken.pop_back();
              unbrokenStarts.push_back(unbroken.size());
              unbroken = (unbroken + w.text).substr(0, kPieceRunSize);
              const std::size_t size = w.text.size();
              hyphenBreak = (w.group1 & kEndsLine) && size > 0 && w.text[size - 1] == '-' &&
                            (size == 1 || w.text[size - 2] != '-');
              return joins(w.group0);
            };
            for (; last < n; ++last) {
              const bool runsOn = add(words[static_cast<std::size_t>(last)], false, last);
              if (runsOn && endsText(last)) {
                for (std::int32_t k = seam.nextFirstText; k < static_cast<std::int32_t>(nextWords.size());
                     ++k) {
                  if (!add(nextWords[static_cast<std::size_t>(k)], true, k)) break;
                }
                break;
              }
              if (!runsOn || last + 1 >= n || isRunning(last + 1)) break;
            }
            // The pieces that the text from..to of `text` (whole or unbroken,
            // whose pieces begin at `at`) touches.
            auto touchedBy = [&](const std::string& text, const std::vector<std::size_t>& at, std::size_t from,
                                 std::size_t to) {
              std::vector<std::size_t> touched;
              for (std::size_t k = 0; k < at.size(); ++k) {
                const std::size_t end = k + 1 < at.size() ? at[k + 1] : text.size();
                if (at[k] < to && end > from) touched.push_back(k);
              }
              return touched;
            };
            auto markPieces = [&](const std::vector<std::size_t>& touched) {
              for (std::size_t k : touched) (pieces[k].first ? nextMarked : marked).insert(pieces[k].second);
            };
            if (pieces.size() > 1) {
              // Marks the pieces that the text touches, when it reaches past
              // one piece (a piece alone was looked at above).
              auto markSpanOf = [&](const std::string& text, const std::vector<std::size_t>& at,
                                    std::size_t from, std::size_t to) {
                const std::vector<std::size_t> touched = touchedBy(text, at, from, to);
                if (touched.size() >= 2) markPieces(touched);
              };
              auto cutAt = [](const std::string& text) {
                return static_cast<std::size_t>(
                    std::find_if(text.begin(), text.end(),
                                 [](char c) { return isCutCharacter(static_cast<unsigned char>(c)); }) -
                    text.begin());
              };
              const std::size_t cut = cutAt(whole);
              if (isHit(whole.substr(0, cut))) markSpanOf(whole, starts, 0, cut);
              if (unbroken.size() < whole.size()) {
                const std::size_t unbrokenCut = cutAt(unbroken);
                if (isHit(unbroken.substr(0, unbrokenCut))) markSpanOf(unbroken, unbrokenStarts, 0, unbrokenCut);
              }
            }
            // A hit word that the pieces spell, with no letter or digit against
            // it on either side: the book may cut the word otherwise than the
            // page ("/<path" ">/" "git" holds /<path>/git, "kms-" "location"
            // ">/" holds location>, a line's "2-" before "well-" "kept" holds
            // well-kept). Within one piece the hit also lies between marks at
            // which the page cuts no word ("SHELL}\"", "--help]", a "value,"
            // joined after "none”-"), but not inside a name or a word that
            // the page keeps whole (PROMPT_COMMAND, find|xargs, Don't).
            const std::string spelt = hitWordOfPage(whole);
            auto letterOrDigit = [](char c) {
              const unsigned char u = static_cast<unsigned char>(c);
              return u >= 0x80 || std::isalnum(u) != 0;
            };
            auto bindsWord = [&](std::size_t k) {
              return letterOrDigit(spelt[k]) || spelt[k] == '_' || spelt[k] == '|' || spelt[k] == '\'' ||
                     static_cast<unsigned char>(whole[k]) == 0x92;
            };
            if (spelt.size() == whole.size()) {
              for (const std::string& hit : *hitWords) {
                if (std::none_of(hit.begin(), hit.end(), letterOrDigit)) continue;
                for (std::size_t at = spelt.find(hit); at != std::string::npos; at = spelt.find(hit, at + 1)) {
                  const std::size_t end = at + hit.size();
                  if ((at > 0 && letterOrDigit(spelt[at - 1])) || (end < spelt.size() && letterOrDigit(spelt[end])))
                    continue;
                  const std::vector<std::size_t> touched = touchedBy(whole, starts, at, end);
                  // After a "-" or "/" that a letter precedes, the piece is a later
                  // part of one word ("don’t-" "care"), looked at above.
                  const bool laterPart = at >= 2 && (spelt[at - 1] == '-' || spelt[at - 1] == '/') &&
                                         (letterOrDigit(spelt[at - 2]) || spelt[at - 2] == '_' || spelt[at - 2] == '|');
                  if (touched.size() == 1 &&
                      ((at > 0 && bindsWord(at - 1)) || (end < spelt.size() && bindsWord(end)) || laterPart))
                    continue;
                  markPieces(touched);
                }
              }
            }
            i = std::max(i, last);
          }
        };
        markHits({});
        // A hit on the page's first or last lines may take in a running head
        // or foot: the page is marked again without them.
        if (std::any_of(marked.begin(), marked.end(),
                        [&](std::int32_t k) { return k <= firstLineEnd || k >= lastLine; })) {
          const std::vector<bool> running = runningLines();
          if (std::find(running.begin(), running.end(), true) != running.end()) markHits(running);
        }
        marked.insert(joinedHere.begin(), joinedHere.end());
        if (!nextMarked.empty()) nextPageJoin_ = {page + 1, {nextMarked.begin(), nextMarked.end()}};
        if (marked.empty()) return rows;
        HiliteInfo& row = record->hiliteRows[rows];
        row.pageView = hostCall<PageViewOfDoc>(record->avDoc);
        row.pageNumber = page;
        row.words = static_cast<WordHilite*>(std::calloc(marked.size(), sizeof(WordHilite)));
        if (!row.words) throw std::bad_alloc();
        row.wordCount = static_cast<std::int32_t>(marked.size());
        std::size_t k = 0;
        for (std::int32_t index : marked) row.words[k++] = {static_cast<std::uint16_t>(index), 1};
        return rows + 1;
      });
}

void dovkSearchDialog::dovkScrollToTopic(HostWordFinder finder, HostPDDoc doc, HostPageView view,
                                         std::int32_t page, std::int32_t wordIndex) {
  bool changing = false;
  dovkFramed<int>("dovkSearchDialog::dovkScrollToTopic", 0, nullptr, [&]() -> int {
    hostCall<BeginViewChange>(view);
    changing = true;
    std::int32_t n = 0;
    hostCall<AcquirePageWords>(finder, page, nullptr, nullptr, 0, &n);
    hostCall<GoToPage>(view, page);
    HostPage pageObject = hostCall<AcquirePage>(doc, page);
    HostWord word = hostCall<WordByIndex>(finder, wordIndex);
    if (word) {
      HostQuad quad{};
      hostCall<WordQuad>(word, 0, &quad);
      std::int32_t x = 0, y = 0;
      hostCall<QuadToViewPoint>(view, &quad, &x, &y);
      hostCall<ScrollTo>(view, x, y);
    }
    hostCall<ReleasePage>(pageObject);
    hostCall<ReleasePageWords>(finder, page);
    changing = false;
    hostCall<EndViewChange>(view);
    return 1;
  });
  // A view change left open by a host exception would hold back every later
  // change of the view: it is ended.
  if (changing) {
    dovkFramed<int>("dovkSearchDialog::dovkScrollToTopic", 0, nullptr, [&]() -> int {
      hostCall<EndViewChange>(view);
      return 1;
    });
  }
}
