// The selected topic's place in the document's outline: its bookmark found
// by the titles along its id, the bookmark that ends it, and their pages.
#include "topic_location.h"

#include <cstring>
#include <set>

#include "host_calls.h"
#include "host_frame.h"
#include "message_box.h"
#include "search_dialog.h"

using namespace hostentry;

// ISO 8859-1 codes of the code page 850 characters, 0x80 for those without a
// counterpart; "-" is an em dash (0x84) and three numbers swap or move.
const std::uint8_t cp850ToPdfDocEncoding[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x84, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x80,
    // 0x80: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    // 0x90: É æ Æ ô ö ò û ù ÿ Ö Ü ø £ Ø × ƒ
    0xC9, 0xE6, 0x80, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x80,
    // 0xA0: á í ó ú ñ Ñ ª º ¿ ® ¬ ½ ¼ ¡ « »
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0x80, 0x80, 0xA1, 0xAB, 0xBB,
    // 0xB0: shades and box drawing, Á Â À ©, box drawing, ¢ ¥ box
    0x80, 0x80, 0x80, 0x80, 0x80, 0xC1, 0xC2, 0xC0, 0xA9, 0x80, 0x80, 0x80, 0x80, 0xA2, 0xA5, 0x80,
    // 0xC0: box drawing, ã Ã, box drawing, ¤
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xE3, 0xC3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    // 0xD0: ð Ð Ê Ë È ı Í Î Ï, box drawing, ¦ Ì ▀
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x80, 0xCD, 0xCE, 0xCF, 0x80, 0x80, 0x80, 0x80, 0x80, 0xCC, 0x80,
    // 0xE0: Ó ß Ô Ò õ Õ µ þ Þ Ú Û Ù ý Ý ¯ ´
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0x80,
    // 0xF0: soft hyphen ± ‗ ¾ ¶ § ÷ ¸ ° ¨ · ¹ ³ ² ■ nbsp
    0xAD, 0xB1, 0x80, 0x80, 0xB6, 0xA7, 0xF7, 0xC6, 0xB0, 0x80, 0xB7, 0xB9, 0xB2, 0xB3, 0x80, 0x80,
};

namespace {

constexpr std::size_t kTranslatedSize = 516;
constexpr std::size_t kBookmarkTitleSize = 512;

bool valid(HostBookmark b) { return hostCall<BookmarkIsValid>(b) != 0; }
constexpr HostBookmark kNoBookmark{0, 0};

}  // namespace

std::string dovkTranslateTitle(const std::string& title) {
  std::string out;
  int quotes = 0, apostrophes = 0;
  for (unsigned char b : title) {
    if (b == '"') out += static_cast<char>(++quotes % 2 ? 0x8D : 0x8E);
    else if (b == '\'') out += static_cast<char>(++apostrophes % 2 ? 0x8F : 0x90);
    else out += static_cast<char>(cp850ToPdfDocEncoding[b]);
  }
  return out;
}

void dovkSearchDialog::pruneStringBlanks(char* text) {
  dovkFramed<int>("dovkSearchDialog::pruneStringBlanks", 0, nullptr, [&]() -> int {
    if (!text) return 0;
    std::size_t start = 0, end = std::strlen(text);
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
    return 1;
  });
}

HostBookmark dovkSearchDialog::dovkChildTopicBookmark(const char* title, HostPDDoc, HostBookmark parent) {
  HostBookmark child = kNoBookmark;
  dovkFramed<int>("dovkSearchDialog::dovkChildTopicBookmark", 0, nullptr, [&]() -> int {
    const std::string source = title ? title : "";
    std::string t = dovkTranslateTitle(source.substr(0, kTranslatedSize - 1));
    std::size_t apostrophes = 0;
    for (char c : source) apostrophes += c == '\'';
    if (apostrophes % 2 == 1) {
      if (apostrophes == 1) {
        for (char& c : t) if (static_cast<unsigned char>(c) == 0x8F) c = static_cast<char>(0x90);
      } else {
        const std::size_t from = t.find(static_cast<char>(0x8F));
        bool firstClosing = true;
        for (std::size_t i = from == std::string::npos ? t.size() : from; i < t.size(); ++i) {
          if (static_cast<unsigned char>(t[i]) == 0x90 && firstClosing) {
            t[i] = '\'';
            firstClosing = false;
          } else if (static_cast<unsigned char>(t[i]) == 0x8F && i != from) {
            t[i] = static_cast<char>(0x90);
          }
        }
      }
    }
    auto lookUp = [&] { return hostCall<ChildBookmarkByTitle>(parent, t.c_str(), static_cast<std::int32_t>(t.size()), 1); };
    auto replace = [&](unsigned char from, char to) {
      for (char& c : t) if (static_cast<unsigned char>(c) == from) c = to;
    };
    child = lookUp();
    if (apostrophes == 1 && !valid(child)) {
      replace(0x90, '\'');
      child = lookUp();
    }
    if (!valid(child)) {
      replace(0x84, '-');
      child = lookUp();
    }
    if (!valid(child)) {
      replace('-', static_cast<char>(0x85));
      child = lookUp();
    }
    return 1;
  });
  return child;
}

HostBookmark dovkSearchDialog::dovkBestFitChildTopicBookmark(const char* title, HostPDDoc, HostBookmark parent) {
  HostBookmark child = kNoBookmark;
  dovkFramed<int>("dovkSearchDialog::dovkBestFitChildTopicBookmark", 0, nullptr, [&]() -> int {
    char pattern[kTranslatedSize] = {};
    std::size_t n = 0;
    for (const char* p = title ? title : ""; *p && n < kTranslatedSize - 1; ++p) {
      const unsigned char b = static_cast<unsigned char>(*p);
      pattern[n++] = static_cast<char>(b == '"' || b == '\'' || b == '-' ? 0x80 : cp850ToPdfDocEncoding[b]);
    }
    pruneStringBlanks(pattern);
    const std::size_t length = std::strlen(pattern);
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    child = hostCall<FirstChildBookmark>(parent);
    for (int steps = 0; valid(child) && steps < kMaxOutlineSteps; ++steps) {
      char text[kBookmarkTitleSize] = {};
      hostCall<BookmarkTitle>(child, text, static_cast<std::int32_t>(kBookmarkTitleSize));
      text[kBookmarkTitleSize - 1] = '\0';
      hostCall<TitleToPdfDoc>(text, static_cast<std::int32_t>(kBookmarkTitleSize), text,
                              static_cast<std::int32_t>(kBookmarkTitleSize));
      pruneStringBlanks(text);
      bool fits = std::strlen(text) == length;
      for (std::size_t i = 0; fits && i < length; ++i) {
        fits = static_cast<unsigned char>(pattern[i]) == 0x80 || pattern[i] == text[i];
      }
      if (fits) return 1;
      child = hostCall<NextSiblingBookmark>(child);
      // Bookmarks are handed out anew at each step; a sibling chain that loops
      // shows as a title sequence longer than the outline can hold.
    }
    if (valid(child)) child = kNoBookmark;
    return 1;
  });
  return child;
}

HostBookmark dovkSearchDialog::dovkEndTopicBookmark(HostBookmark bookmark) {
  HostBookmark result = kNoBookmark;
  dovkFramed<int>("dovkSearchDialog::dovkEndTopicBookmark", 0, nullptr, [&]() -> int {
    result = hostCall<FirstChildBookmark>(bookmark);
    if (valid(result)) return 1;
    result = hostCall<NextSiblingBookmark>(bookmark);
    if (valid(result)) return 1;
    HostBookmark ancestor = hostCall<ParentBookmark>(bookmark);
    // An outline whose /Parent links loop ends the walk.
    for (int steps = 0; valid(ancestor) && steps < kMaxOutlineSteps; ++steps) {
      result = hostCall<NextSiblingBookmark>(ancestor);
      if (valid(result)) return 1;
      ancestor = hostCall<ParentBookmark>(ancestor);
    }
    result = kNoBookmark;
    return 1;
  });
  return result;
}

std::int32_t dovkSearchDialog::dovkGetPageNumber(HostBookmark bookmark) {
  return dovkFramed<std::int32_t>("dovkSearchDialog::dovkGetPageNumber", 0, nullptr, [&]() -> std::int32_t {
    const HostCosObj null = hostCall<CosNullObject>();
    HostCosObj dest = null;
    const HostCosObj dict = hostCall<CosObjOfBookmark>(bookmark);
    auto isNull = [&](HostCosObj o) { return hostCall<CosEqual>(o, null) != 0; };
    if (hostCall<DictHasKey>(dict, "Dest")) {
      dest = hostCall<DictGet>(dict, "Dest");
    } else if (hostCall<DictHasKey>(dict, "A")) {
      const HostCosObj action = hostCall<DictGet>(dict, "A");
      if (hostCall<DictHasKey>(action, "S")) {
        char* name = hostCall<NameText>(hostCall<DictGet>(action, "S"), 0);
        const bool goTo = name && std::strcmp(name, "GoTo") == 0;
        hostCall<HostFree>(name);
        if (goTo && hostCall<DictHasKey>(action, "D")) dest = hostCall<DictGet>(action, "D");
      }
    }
    if (!isNull(dest) && hostCall<CosType>(dest) != kCosArray) {
      const HostCosObj catalog = hostCall<CatalogOfCosDoc>(hostCall<CosDocOfObject>(dest));
      const std::int32_t type = hostCall<CosType>(dest);
      if (type == kCosName) {
        char* name = hostCall<NameText>(dest, 0);
        const HostCosObj dests = hostCall<DictGet>(catalog, "Dests");
        dest = name && !isNull(dests) && hostCall<CosType>(dests) == kCosDict ? hostCall<DictGet>(dests, name) : null;
        hostCall<HostFree>(name);
      } else if (type == kCosString) {
        std::int32_t length = 0;
        char* bytes = hostCall<StringBytes>(dest, &length);
        dest = null;
        const HostCosObj names = hostCall<DictGet>(catalog, "Names");
        if (bytes && !isNull(names) && hostCall<CosType>(names) == kCosDict) {
          const HostCosObj tree = hostCall<DictGet>(names, "Dests");
          HostCosObj found = null;
          if (!isNull(tree) && hostCall<CosType>(tree) == kCosDict &&
              hostCall<NameTreeLookup>(hostCall<NameTreeOf>(tree), bytes, length, &found)) {
            dest = found;
          }
        }
        hostCall<HostFree>(bytes);
      } else {
        dest = null;
      }
      if (!isNull(dest) && hostCall<CosType>(dest) == kCosDict) dest = hostCall<DictGet>(dest, "D");
    }
    if (isNull(dest) || hostCall<CosType>(dest) != kCosArray) return 0;
    const std::int32_t page = hostCall<PageNumberOfPageObject>(hostCall<ArrayElement>(dest, 0));
    return page < 0 ? 0 : page;
  });
}

HostBookmark dovkSearchDialog::dovkTopicBookmark(const char* topicId, HostPDDoc doc, VektSession* session,
                                                 VektBook* book, VektSearch* search) {
  HostBookmark current = kNoBookmark;
  dovkFramed<int>("dovkSearchDialog::dovkTopicBookmark", 0, nullptr, [&]() -> int {
    const std::string id = topicId ? topicId : "";
    if (id.empty()) return 1;
    current = hostCall<OutlineRoot>(doc);
    std::size_t from = 0;
    for (;;) {
      const std::size_t dot = id.find('.', from);
      const bool whole = dot == std::string::npos;
      std::string prefix = whole ? id : id.substr(0, dot);
      if (!whole) from = dot + 1;
      VektWchar wide[VEKT_WIDE_UNITS] = {};
      Vekt_Xincpy(session, wide, prefix.c_str());
      int found = Vekt_Settpcid(book, wide);
      if (found != 0 && prefix.find('.') == std::string::npos) {
        prefix += ".0";
        Vekt_Xincpy(session, wide, prefix.c_str());
        found = Vekt_Settpcid(book, wide);
      }
      if (found != 0) {
        dovkMessageBox("Invalid Topic ID encountered", "PDF ERROR", kMessageError, this);
      } else {
        VektWchar line[VEKT_WIDE_UNITS] = {};
        char text[VEKT_XOUT_BYTES] = {};
        while (Vekt_Getln(book, search, line, 0) == 0) {
          text[0] = '\0';
          Vekt_Xoutcpy(session, text, line + 1);
          if (text[0] == 'S' && text[1] == 'T') {
            const char* title = std::strlen(text) > 4 ? text + 4 : "";
            HostBookmark child = dovkChildTopicBookmark(title, doc, current);
            if (!valid(child)) child = dovkBestFitChildTopicBookmark(title, doc, current);
            current = child;
            break;
          }
        }
      }
      if (whole || !valid(current)) break;
    }
    return 1;
  });
  return current;
}
