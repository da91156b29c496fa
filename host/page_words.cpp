// Words of a page through poppler, and the word-finder table entries.
#include "page_words.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QUtil.hh>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tavik::host {
namespace {

constexpr std::int32_t kErrorBadWordFinder = 0x40000010;

// Angle brackets as typesetters print them (groff's \(la and \(ra).
bool isOpeningAngle(char32_t c) { return c == 0x2329 || c == 0x27E8 || c == 0x3008; }
bool isClosingAngle(char32_t c) { return c == 0x232A || c == 0x27E9 || c == 0x3009; }

// Letters and digits, without the process locale: ASCII ones, the Latin-1
// letters, and every character beyond Latin-1 but the general punctuation
// block (dashes, quotation marks) and the angle brackets.
bool isWordChar(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (c < 0x100) return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  return !(c >= 0x2000 && c <= 0x206F) && !isOpeningAngle(c) && !isClosingAngle(c);
}

std::string utf8Of(const std::u32string& text, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += QUtil::toUTF8(text[i]);
  return out;
}

// Ligatures come apart into their letters, hyphens and minus signs read as
// "-", and the small tilde and circumflex that typesetters print for typed
// ones (HEAD˜5, xˆy) as "~" and "^", so that a page word reads as typed.
std::u32string withoutLigatures(const std::u32string& in, std::vector<std::size_t>& glyphOf) {
  static const char32_t* const kLigatures[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"st", U"st"};
  std::u32string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t plain = in[i] == 0x2010 || in[i] == 0x2011 || in[i] == 0x2212 ? U'-'
                           : in[i] == 0x02DC                                     ? U'~'
                           : in[i] == 0x02C6                                     ? U'^'
                                                                                 : 0;
    if (plain) {
      out += plain;
      glyphOf.push_back(i);
      continue;
    }
    if (in[i] >= 0xFB00 && in[i] <= 0xFB06) {
      for (const char32_t* c = kLigatures[in[i] - 0xFB00]; *c; ++c) {
        out += *c;
        glyphOf.push_back(i);
      }
    } else {
      out += in[i];
      glyphOf.push_back(i);
    }
  }
  return out;
}

}  // namespace

std::vector<std::size_t> wordCuts(const std::u32string& text) {
  auto isApostrophe = [](char32_t c) { return c == U'\'' || c == U'\u2019'; };
  auto isJoin = [](char32_t c) { return c == U'-' || c == U'/'; };
  // Underscores and bars bind names and commands as they are typed
  // (PROMPT_COMMAND, find|xargs).
  auto inWord = [](char32_t c) { return isWordChar(c) || c == U'_' || c == U'|'; };
  std::vector<std::size_t> starts = {0};
  // Opening brackets and quotation marks before a word are words of their
  // own ("(overrides" reads as "(" and "overrides", ‘find|xargs’ as ‘ and
  // find|xargs’, „so“ as „ so and “). A right quotation mark before a word
  // opens a quote too: typesetters print 'word' as ’word’; so does an angle
  // bracket (⟨file⟩, <path>). Guillemets open a quote pointing either way
  // («so», »so«, ‹so›, ›so‹). The dollar sign before a shell variable's name
  // ($PAGER) is split off as well.
  auto isOpeningQuote = [](char32_t c) { return c == U'\u2018' || c == U'\u201C'; };
  auto isGuillemet = [](char32_t c) {
    return c == U'\u00AB' || c == U'\u00BB' || c == U'\u2039' || c == U'\u203A';
  };
  auto isOpening = [&](char32_t c) {
    return isOpeningQuote(c) || isGuillemet(c) || c == U'\u2019' || c == U'\u201A' || c == U'\u201E' ||
           c == U'(' || c == U'[' || c == U'{' || c == U'\'' || c == U'"' || c == U'<' || c == U'$' ||
           isOpeningAngle(c);
  };
  // After a word, these closing marks begin a word of their own, with the
  // punctuation after them: “ and ‘ (which close „so“ and ‚so‘, and a grave
  // accent typed as a quote, ‘find|xargs‘), the guillemets (»so«, ‹so›) and
  // > (<path>). Other closing marks (” ’ ⟩) stay with their word as trailing
  // punctuation.
  auto isBareClosing = [&](char32_t c) { return isOpeningQuote(c) || isGuillemet(c) || c == U'>'; };
  std::size_t tail = text.size();
  while (tail > 0 && !inWord(text[tail - 1]) && !isJoin(text[tail - 1])) --tail;
  if (tail == 0 || tail == text.size() || !inWord(text[tail - 1]) || !isBareClosing(text[tail]))
    tail = text.size();
  std::size_t lead = 0;
  while (lead < text.size() && isOpening(text[lead])) ++lead;
  if (lead > 0 && lead < text.size() && (inWord(text[lead]) || isJoin(text[lead])))
    starts.push_back(lead);
  else
    lead = 0;
  // A leading run of dashes or slashes stays with its word (--login).
  while (lead < text.size() && isJoin(text[lead])) ++lead;
  for (std::size_t i = lead; i + 1 < text.size(); ++i) {
    const char32_t c = text[i];
    if (isJoin(c)) {
      if (isJoin(text[i + 1])) continue;
      starts.push_back(i + 1);
      // Opening marks after a join are a word of their own, as at the
      // start (<remote>/<branch>).
      std::size_t open = i + 1;
      while (open < text.size() && isOpening(text[open])) ++open;
      if (open > i + 1 && open < text.size() && inWord(text[open])) {
        starts.push_back(open);
        i = open - 1;
      }
    } else if (!inWord(c) && i > 0 && inWord(text[i - 1])) {
      // A run of other punctuation between word characters is a word of its
      // own; a lone apostrophe stays inside its word (Don't). One that
      // begins with one of the closing marks above and ends at a join is a
      // word of its own with the join ("remote" ">/", „0“-Wert).
      std::size_t end = i;
      while (end < text.size() && !inWord(text[end]) && !isJoin(text[end])) ++end;
      const bool apostrophe = end == i + 1 && isApostrophe(c);
      if (end < text.size() && inWord(text[end]) && !apostrophe) {
        starts.push_back(i);
        starts.push_back(end);
      } else if (end < text.size() && isJoin(text[end]) && isBareClosing(c)) {
        starts.push_back(i);
      }
      i = end - 1;
    }
  }
  if (tail < text.size() && tail > starts.back()) starts.push_back(tail);
  return starts;
}

namespace {

std::unique_ptr<poppler::document> loadText(const std::string& pdfPath) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdfPath));
  if (!doc || doc->is_locked()) throw std::runtime_error("poppler cannot read " + pdfPath);
  return doc;
}

std::vector<HostWordRec> wordsOf(poppler::document& doc, int pageNumber) {
  if (pageNumber < 0 || pageNumber >= doc.pages()) throw std::runtime_error("no such page");
  std::unique_ptr<poppler::page> page(doc.create_page(pageNumber));
  if (!page) throw std::runtime_error("poppler cannot read the page");
  const double height = page->page_rect(poppler::media_box).height();

  std::vector<HostWordRec> words;
  double lineBaseline = NAN;
  for (const poppler::text_box& box : page->text_list()) {
    const poppler::byte_array u8 = box.text().to_utf8();
    std::u32string raw;
    {
      std::string s(u8.begin(), u8.end());
      // Decode UTF-8 by hand (no locale).
      for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len && i + k < s.size(); ++k)
          c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        raw += c;
        i += static_cast<std::size_t>(len);
      }
    }
    if (raw.empty()) continue;
    std::vector<std::size_t> glyphOf;
    const std::u32string text = withoutLigatures(raw, glyphOf);
    const poppler::rectf bb = box.bbox();
    // A new line starts where the baseline moves.
    const double baseline = bb.bottom();
    if (!words.empty() && !(std::fabs(baseline - lineBaseline) < bb.height() / 2)) {
      words.back().attributes[1] |= kWordEndsLine;
    }
    lineBaseline = baseline;

    const std::vector<std::size_t> cuts = wordCuts(text);
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const std::size_t from = cuts[k], to = k + 1 < cuts.size() ? cuts[k + 1] : text.size();
      HostWordRec w;
      w.utf8 = utf8Of(text, from, to);
      w.text = QUtil::utf8_to_win_ansi(w.utf8, '?');
      // Glyph boxes where poppler has them, else a share of the box.
      poppler::rectf a = box.char_bbox(glyphOf[from]), b = box.char_bbox(glyphOf[to - 1]);
      double left = a.left(), right = b.right();
      if (a.width() <= 0 || b.width() <= 0 || raw.size() != glyphOf.back() + 1) {
        left = bb.left() + bb.width() * static_cast<double>(from) / static_cast<double>(text.size());
        right = bb.left() + bb.width() * static_cast<double>(to) / static_cast<double>(text.size());
      }
      w.left = left;
      w.right = right;
      w.top = height - bb.top();
      w.bottom = height - bb.bottom();
      if (k + 1 < cuts.size()) {
        w.attributes[0] |= kWordRunsOn;
        const char32_t last = text[to - 1];
        if (to - from >= 2 && text[to - 2] == U'-' && last == U'-') w.attributes[0] |= kWordRunOnDash;
      }
      words.push_back(std::move(w));
    }
  }
  if (!words.empty()) words.back().attributes[1] |= kWordEndsLine;
  // A hyphen at a line's end splits the word across the line break.
  for (HostWordRec& w : words) {
    if ((w.attributes[1] & kWordEndsLine) && !w.text.empty() && w.text.back() == '-') {
      w.attributes[0] |= kWordRunsOn;
      if (w.text.size() >= 2 && w.text[w.text.size() - 2] == '-') w.attributes[0] |= kWordRunOnDash;
    }
  }
  return words;
}

}  // namespace

std::vector<HostWordRec> readPageWords(const std::string& pdfPath, int pageNumber) {
  return wordsOf(*loadText(pdfPath), pageNumber);
}

std::vector<HostWordRec> documentPageWords(HostPDDoc doc, int pageNumber) {
  if (!doc) throw std::runtime_error("no document");
  if (!doc->pdf) return readPageWords(doc->path, pageNumber);  // closed: nothing is kept
  const auto known = doc->pageWords.find(pageNumber);
  if (known != doc->pageWords.end()) return known->second;
  if (!doc->textDoc) doc->textDoc = loadText(doc->path);
  return doc->pageWords[pageNumber] = wordsOf(*doc->textDoc, pageNumber);
}

namespace {

HostWordFinderRec& finderOf(ViewerHost& host, HostWordFinder f) {
  if (!f || f->destroyed) host.raise(kErrorBadWordFinder, "not a word finder");
  return *f;
}

HostWordFinder onNewWordFinder(HostPDDoc doc, std::int32_t) {
  ViewerHost& host = enter<hostentry::NewWordFinder>();
  if (!doc || !doc->pdf) host.raise(kErrorBadWordFinder, "no PD document");
  host.impl().wordFinders.push_back(std::make_unique<HostWordFinderRec>());
  host.impl().wordFinders.back()->doc = doc;
  return host.impl().wordFinders.back().get();
}
void onDestroyWordFinder(HostWordFinder f) {
  ViewerHost& host = enter<hostentry::DestroyWordFinder>();
  finderOf(host, f).destroyed = true;
  f->words.clear();
}
std::int32_t onAcquirePageWords(HostWordFinder f, std::int32_t page, HostWord** array, void*, std::int32_t,
                                std::int32_t* count) {
  ViewerHost& host = enter<hostentry::AcquirePageWords>();
  HostWordFinderRec& finder = finderOf(host, f);
  if (!finder.doc->pdf) host.raise(kErrorBadWordFinder, "the document is closed");
  if (page < 0 || page >= static_cast<std::int32_t>(finder.doc->pdf->getAllPages().size())) {
    host.raise(kErrorBadWordFinder, "no such page");
  }
  try {
    finder.words = documentPageWords(finder.doc, page);
  } catch (const std::exception& e) {
    host.raise(kErrorBadWordFinder, e.what());
  }
  finder.page = page;
  if (array) *array = nullptr;
  if (count) *count = static_cast<std::int32_t>(finder.words.size());
  return 0;
}
std::int32_t onReleasePageWords(HostWordFinder f, std::int32_t page) {
  ViewerHost& host = enter<hostentry::ReleasePageWords>();
  HostWordFinderRec& finder = finderOf(host, f);
  if (finder.page == page) {
    finder.page = -1;
    finder.words.clear();
  }
  return 0;
}
HostWord onWordByIndex(HostWordFinder f, std::int32_t index) {
  ViewerHost& host = enter<hostentry::WordByIndex>();
  HostWordFinderRec& finder = finderOf(host, f);
  if (finder.page < 0 || index < 0 || index >= static_cast<std::int32_t>(finder.words.size())) return nullptr;
  return &finder.words[static_cast<std::size_t>(index)];
}
std::uint16_t onWordAttributes(HostWord w, std::int32_t group) {
  ViewerHost& host = enter<hostentry::WordAttributes>();
  if (!w) host.raise(kErrorBadWordFinder, "no word");
  return group == 0 || group == 1 ? w->attributes[group] : 0;
}
std::int32_t onWordText(HostWord w, char* buffer, std::int32_t size) {
  ViewerHost& host = enter<hostentry::WordText>();
  if (!w) host.raise(kErrorBadWordFinder, "no word");
  if (!buffer || size <= 0) return 0;
  const std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(size));
  std::memcpy(buffer, w->text.data(), n);
  if (n < static_cast<std::size_t>(size)) buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}
std::int32_t fixed(double v) { return static_cast<std::int32_t>(std::lround(v * 65536.0)); }
HostBool onWordQuad(HostWord w, std::int32_t n, HostQuad* quad) {
  ViewerHost& host = enter<hostentry::WordQuad>();
  if (!w) host.raise(kErrorBadWordFinder, "no word");
  if (n != 0 || !quad) return 0;
  *quad = {fixed(w->left), fixed(w->top),    fixed(w->right), fixed(w->top),
           fixed(w->left), fixed(w->bottom), fixed(w->right), fixed(w->bottom)};
  return 1;
}
void onWordTextToPdfDoc(const char* text, char* out, std::int32_t length) {
  ViewerHost& host = enter<hostentry::WordTextToPdfDoc>();
  if (!text || !out || length <= 0) return;
  (void)host;
  for (std::int32_t i = 0; i < length; ++i) {
    const std::string one = QUtil::win_ansi_to_utf8(std::string(1, text[i]));
    std::string pdfDoc;
    QUtil::utf8_to_pdf_doc(one, pdfDoc, '?');
    out[i] = pdfDoc.size() == 1 ? pdfDoc[0] : '?';
  }
}
void onTitleToPdfDoc(char* text, std::int32_t size, char* out, std::int32_t outSize) {
  enter<hostentry::TitleToPdfDoc>();
  if (!text || !out || out == text || size <= 0 || outSize <= 0) return;
  const std::size_t n = strnlen(text, static_cast<std::size_t>(std::min(size, outSize) - 1));
  std::memmove(out, text, n);
  out[n] = '\0';
}

}  // namespace

void installWordEntries(std::vector<std::vector<HostProc>>& tables) {
  using namespace hostentry;
  install<NewWordFinder>(tables, onNewWordFinder);
  install<DestroyWordFinder>(tables, onDestroyWordFinder);
  install<AcquirePageWords>(tables, onAcquirePageWords);
  install<ReleasePageWords>(tables, onReleasePageWords);
  install<WordByIndex>(tables, onWordByIndex);
  install<WordAttributes>(tables, onWordAttributes);
  install<WordText>(tables, onWordText);
  install<WordQuad>(tables, onWordQuad);
  install<WordTextToPdfDoc>(tables, onWordTextToPdfDoc);
  install<TitleToPdfDoc>(tables, onTitleToPdfDoc);
}

}  // namespace tavik::host
