// The selected topic's place in the document's outline: its bookmark found
// by the titles along its id, the bookmark that ends it, and their pages.
#include "topic_location.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "host_calls.h"
#include "host_frame.h"
#include "message_box.h"
#include "search_dialog.h"

using namespace hostentry;

namespace {

constexpr std::size_t kTranslatedSize = 516;
constexpr std::size_t kBookmarkTitleSize = 512;
constexpr std::size_t kShownTitleSize = 256;

bool valid(HostBookmark b) { return hostCall<BookmarkIsValid>(b) != 0; }
constexpr HostBookmark kNoBookmark{0, 0};

// Whether a walk over outline entries comes back to one it visited (links
// that loop); records the entry otherwise.
bool revisits(std::set<std::int32_t>& visited, HostBookmark b) {
  const HostCosObj entry = hostCall<CosObjOfBookmark>(b);
  if (!hostCall<CosIsIndirect>(entry)) return false;  // only indirect links can loop
  return !visited.insert(hostCall<CosObjectId>(entry)).second;
}

// The topic's title from its title line, when it has one (the book is
// positioned on the topic).
bool readTopicTitle(VektSession* session, VektBook* book, VektSearch* search, std::string* title) {
  VektWchar line[VEKT_WIDE_UNITS] = {};
  char text[VEKT_XOUT_BYTES] = {};
  while (Vekt_Getln(book, search, line, 0) == 0) {
    text[0] = '\0';
    Vekt_Xoutcpy(session, text, line + 1);
    if (text[0] == 'S' && text[1] == 'T') {
      *title = std::strlen(text) > 4 ? text + 4 : "";
      return true;
    }
  }
  return false;
}

bool positionOn(VektSession* session, VektBook* book, const std::string& id) {
  VektWchar wide[VEKT_WIDE_UNITS] = {};
  Vekt_Xincpy(session, wide, id.c_str());
  return Vekt_Settpcid(book, wide) == 0;
}

long gTopicHeadReads = 0;

// Reads the heads of the book's topics as far as the one before `topic`
// (fewer when the book ends first); what is read is kept with the heads.
void readHeadsBefore(VektSession* session, VektBook* book, VektSearch* search,
                     dovkSearchDialog::TopicHeads& kept, int topic) {
  while (!kept.ended && static_cast<int>(kept.heads.size()) + 1 < topic && kept.heads.size() + 1 < 0x8000) {
    if (Vekt_Loctopic(book, static_cast<std::uint16_t>(kept.heads.size() + 1)) != 0) {
      kept.ended = true;
      break;
    }
    // The id from the heading line before the first text line (where the
    // book finds a topic by id), the title as readTopicTitle takes it.
    ++gTopicHeadReads;
    dovkSearchDialog::TopicHead head;
    VektWchar line[VEKT_WIDE_UNITS] = {};
    char text[VEKT_XOUT_BYTES] = {};
    bool haveId = false, haveTitle = false, textSeen = false;
    while (!(haveId && haveTitle) && !(textSeen && !haveId) && Vekt_Getln(book, search, line, 0) == 0) {
      text[0] = '\0';
      Vekt_Xoutcpy(session, text, line + 1);
      if (line[0] == 0 || text[0] == ' ') textSeen = true;
      if (!haveId && !textSeen && text[0] == 'S' && text[1] == 'H') {
        head.id = text + 2;
        haveId = true;
      }
      if (!haveTitle && text[0] == 'S' && text[1] == 'T') {
        head.title = std::strlen(text) > 4 ? text + 4 : "";
        haveTitle = true;
      }
    }
    head.found = haveId && haveTitle;
    if (head.found) kept.byTitle[head.title].push_back(static_cast<int>(kept.heads.size()));
    kept.heads.push_back(std::move(head));
  }
}

bool sameIdText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "p.0": the id the walk takes for a first part p that is no topic.
bool zeroOfFirstPart(const std::string& id) {
  const std::size_t dot = id.find('.');
  return dot != std::string::npos && dot > 0 && id.compare(dot, std::string::npos, ".0") == 0;
}

// How many topics before the one with this id stand beside it in the
// outline walk with its title, in the book's order of topics: the k-th
// topic of a title under one parent takes the k-th bookmark of that title
// under the parent's bookmark. The walk puts a topic of n parts under the
// bookmark of its first n - 1 parts; one that is only there as "p.0"
// (firstPartStandIn) stands for p on the first level, and is then no child
// of p. Ids are compared as the book compares them, without regard to
// case; their numbers and letters are not read, so that every shape of id
// ("6.a" after "6.1", "7.1500" after "7.9") keeps its place.
int earlierSiblingTopics(VektSession* session, VektBook* book, VektSearch* search,
                         dovkSearchDialog::TopicHeads& heads, const std::string& id, bool firstPartStandIn,
                         const std::string& title) {
  if (!positionOn(session, book, id)) return 0;
  const int self = Vekt_Qrytopic(book);
  const std::size_t dot = id.rfind('.');
  const bool firstLevel = firstPartStandIn || dot == std::string::npos;
  const std::string parent = firstLevel ? std::string() : id.substr(0, dot);
  // Under a first part p that is no topic, "p.0" is p itself.
  const bool zeroIsParent =
      !firstLevel && parent.find('.') == std::string::npos && !positionOn(session, book, parent);
  readHeadsBefore(session, book, search, heads, self);
  const auto sameTitle = heads.byTitle.find(title);
  if (sameTitle == heads.byTitle.end()) return 0;
  int alike = 0;
  // Only the topics of this title are looked at, those before this one.
  for (const int k : sameTitle->second) {
    if (k + 1 >= self) break;
    const dovkSearchDialog::TopicHead& other = heads.heads[static_cast<std::size_t>(k)];
    if (firstLevel) {
      if (other.id.find('.') == std::string::npos)
        ++alike;
      else if (zeroOfFirstPart(other.id) &&
               !positionOn(session, book, other.id.substr(0, other.id.find('.'))))
        ++alike;  // a first part that is a topic of its own makes its "p.0" its child
      continue;
    }
    const std::size_t d = other.id.rfind('.');
    if (d == std::string::npos || !sameIdText(other.id.substr(0, d), parent)) continue;
    if (!(zeroIsParent && other.id.compare(d, std::string::npos, ".0") == 0)) ++alike;
  }
  return alike;
}

}  // namespace

extern "C" long dovkTopicHeadReads() { return gTopicHeadReads; }

std::string dovkSearchDialog::dovkBookmarkText(HostBookmark bookmark) {
  char title[kShownTitleSize] = {};
  hostCall<BookmarkTitle>(bookmark, title, static_cast<std::int32_t>(kShownTitleSize));
  title[kShownTitleSize - 1] = '\0';
  hostCall<TitleToPdfDoc>(title, static_cast<std::int32_t>(kShownTitleSize), title, 0);
  return title;
}

HostBookmark dovkSearchDialog::dovkAlikeSibling(HostBookmark first, int later) {
  const std::string title = dovkBookmarkText(first);
  HostBookmark found = first;
  std::set<std::int32_t> visited;
  revisits(visited, first);
  HostBookmark b = hostCall<NextSiblingBookmark>(first);
  for (int steps = 0; later > 0 && valid(b) && steps < kMaxOutlineSteps && !revisits(visited, b); ++steps) {
    if (dovkBookmarkText(b) == title) {
      found = b;
      --later;
    }
    b = hostCall<NextSiblingBookmark>(b);
  }
  return found;
}

void dovkSearchDialog::dovkForgetOutline() {
  topicHeads_ = TopicHeads{};
  outlineIndex_ = OutlineIndex{};
}

bool dovkSearchDialog::dovkIndexNext(HostPDDoc doc) {
  OutlineIndex& index = outlineIndex_;
  if (index.doc != doc) {
    index = OutlineIndex{};
    index.doc = doc;
  }
  if (index.complete) return false;
  if (!index.started) {
    index.started = true;
    index.next = hostCall<FirstChildBookmark>(hostCall<OutlineRoot>(doc));
  }
  const HostBookmark b = index.next;
  if (!valid(b) || index.steps >= kMaxOutlineSteps) {
    index.complete = true;
    return false;
  }
  // Read before anything is kept, so that a host exception leaves the
  // index as it was.
  std::string title = dovkBookmarkText(b);
  const HostBookmark after = dovkEndTopicBookmark(b);
  if (revisits(index.visited, b)) {
    index.complete = true;
    return false;
  }
  ++index.steps;
  index.next = after;
  index.byTitle[title].push_back(static_cast<int>(index.entries.size()));
  index.entries.push_back(b);
  index.titles.push_back(std::move(title));
  index.pages.push_back(-2);
  return true;
}

std::int32_t dovkSearchDialog::dovkIndexedPage(int entry) {
  std::int32_t& page = outlineIndex_.pages[static_cast<std::size_t>(entry)];
  if (page == -2) page = dovkDestinationPage(outlineIndex_.entries[static_cast<std::size_t>(entry)]);
  return page;
}

int dovkSearchDialog::dovkEarlierAlike(HostPDDoc doc, HostBookmark bookmark, std::int32_t undirectedPage) {
  const std::int32_t own = dovkDestinationPage(bookmark);
  const std::int32_t page = own >= 0 ? own : undirectedPage;
  const std::string title = dovkBookmarkText(bookmark);
  const HostCosObj self = hostCall<CosObjOfBookmark>(bookmark);
  if (outlineIndex_.doc != doc) outlineIndex_ = OutlineIndex{};
  const OutlineIndex& index = outlineIndex_;
  auto isSelf = [&](int k) {
    return hostCall<CosEqual>(hostCall<CosObjOfBookmark>(index.entries[static_cast<std::size_t>(k)]), self) !=
           0;
  };
  // This bookmark's place in outline order: among the entries of its title
  // read so far, else as far as the walk must go to reach it (a bookmark
  // outside the outline's walk has no earlier ones).
  int at = -1;
  if (const auto known = index.byTitle.find(title); known != index.byTitle.end()) {
    for (const int k : known->second) {
      if (isSelf(k)) {
        at = k;
        break;
      }
    }
  }
  while (at < 0 && dovkIndexNext(doc)) {
    const int k = static_cast<int>(index.entries.size()) - 1;
    if (index.titles.back() == title && isSelf(k)) at = k;
  }
  if (at < 0) return 0;
  const std::int32_t lastPage = hostCall<PageCount>(doc) - 1;
  auto pageOf = [&](int k) { return k == at ? own : dovkIndexedPage(k); };
  // An earlier bookmark of the title without a destination stands somewhere
  // between the pages of the bookmarks with one around it in outline order
  // (the first page before the first of them, the last after the last): it
  // counts only when the page lies there.
  int alike = 0;
  const std::vector<int> sameTitle = index.byTitle.at(title);
  for (const int k : sameTitle) {
    if (k >= at) break;
    const std::int32_t p = pageOf(k);
    if (p >= 0) {
      if (p == page) ++alike;
      continue;
    }
    std::int32_t before = 0, after = lastPage;
    for (int j = k - 1; j >= 0; --j) {
      if (pageOf(j) >= 0) {
        before = pageOf(j);
        break;
      }
    }
    for (int j = k + 1; j < static_cast<int>(index.entries.size()) || dovkIndexNext(doc); ++j) {
      if (pageOf(j) >= 0) {
        after = pageOf(j);
        break;
      }
    }
    if (page >= std::min(before, after) && page <= std::max(before, after)) ++alike;
  }
  return alike;
}

std::int32_t dovkSearchDialog::dovkOwnTitleLine(HostWordFinder finder, HostPDDoc doc, HostBookmark bookmark,
                                                std::int32_t page, const std::string& title,
                                                std::int32_t undirectedPage) {
  const std::int32_t first = dovkTitleLine(finder, page, title.c_str(), 0, 0, 1);
  // A page that prints the title once or not at all gives that line (or the
  // same fallback) however many bookmarks came before: the outline is only
  // looked through for a title printed more than once.
  if (dovkTitleLine(finder, page, title.c_str(), 0, 1, 1) == first) return first;
  const int earlier = dovkEarlierAlike(doc, bookmark, undirectedPage);
  return earlier > 0 ? dovkTitleLine(finder, page, title.c_str(), 0, earlier, 1) : first;
}

void dovkSearchDialog::pruneStringBlanks(char* text) {
  dovkFramed<int>("dovkSearchDialog::pruneStringBlanks", 0, nullptr, [&]() -> int {
    dovkPruneBlanks(text);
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
        for (char& c : t)
          if (static_cast<unsigned char>(c) == 0x8F) c = static_cast<char>(0x90);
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
    auto lookUp = [&] {
      return hostCall<ChildBookmarkByTitle>(parent, t.c_str(), static_cast<std::int32_t>(t.size()), 1);
    };
    auto replace = [&](unsigned char from, char to) {
      for (char& c : t)
        if (static_cast<unsigned char>(c) == from) c = to;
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

HostBookmark dovkSearchDialog::dovkBestFitChildTopicBookmark(const char* title, HostPDDoc,
                                                             HostBookmark parent) {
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
    std::set<std::int32_t> visited;
    child = hostCall<FirstChildBookmark>(parent);
    for (int steps = 0; valid(child) && steps < kMaxOutlineSteps && !revisits(visited, child); ++steps) {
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
    std::set<std::int32_t> visited;
    revisits(visited, bookmark);
    // An outline whose /Parent links loop ends the walk.
    for (int steps = 0; valid(ancestor) && steps < kMaxOutlineSteps && !revisits(visited, ancestor);
         ++steps) {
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
  return std::max<std::int32_t>(0, dovkDestinationPage(bookmark));
}

std::int32_t dovkSearchDialog::dovkDestinationPage(HostBookmark bookmark) {
  return dovkFramed<std::int32_t>("dovkSearchDialog::dovkGetPageNumber", -1, nullptr, [&]() -> std::int32_t {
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
        dest = name && !isNull(dests) && hostCall<CosType>(dests) == kCosDict ? hostCall<DictGet>(dests, name)
                                                                              : null;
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
    if (isNull(dest) || hostCall<CosType>(dest) != kCosArray) return -1;
    const std::int32_t page = hostCall<PageNumberOfPageObject>(hostCall<ArrayElement>(dest, 0));
    return page < 0 ? -1 : page;
  });
}

HostBookmark dovkSearchDialog::dovkTopicBookmark(const char* topicId, HostPDDoc doc, VektSession* session,
                                                 VektBook* book, VektSearch* search) {
  HostBookmark current = kNoBookmark;
  dovkFramed<int>("dovkSearchDialog::dovkTopicBookmark", 0, nullptr, [&]() -> int {
    const std::string id = topicId ? topicId : "";
    if (id.empty()) return 1;
    current = hostCall<OutlineRoot>(doc);
    // The heads read for an earlier selection of this search are kept.
    if (topicHeads_.book != book || topicHeads_.search != search) {
      topicHeads_ = TopicHeads{};
      topicHeads_.book = book;
      topicHeads_.search = search;
    }
    std::size_t from = 0;
    for (;;) {
      const std::size_t dot = id.find('.', from);
      const bool whole = dot == std::string::npos;
      std::string prefix = whole ? id : id.substr(0, dot);
      if (!whole) from = dot + 1;
      bool found = positionOn(session, book, prefix);
      bool standIn = false;  // "p.0" in place of a first part p
      if (!found && prefix.find('.') == std::string::npos) {
        prefix += ".0";
        found = standIn = positionOn(session, book, prefix);
      }
      if (!found) {
        dovkMessageBox("Invalid Topic ID encountered", "PDF ERROR", kMessageError, this);
        // The dialog, its book or its document went away under the box: the
        // walk ends without a bookmark.
        if (dovkGoneUnder(book, doc)) {
          current = kNoBookmark;
          return 1;
        }
      } else {
        std::string title;
        if (readTopicTitle(session, book, search, &title)) {
          HostBookmark child = dovkChildTopicBookmark(title.c_str(), doc, current);
          if (!valid(child)) child = dovkBestFitChildTopicBookmark(title.c_str(), doc, current);
          // Sibling topics of one title ("Example", "Example"): the k-th of
          // them in the book is the k-th bookmark of that title.
          if (valid(child)) {
            const int earlier =
                earlierSiblingTopics(session, book, search, topicHeads_, prefix, standIn, title);
            if (earlier > 0) child = dovkAlikeSibling(child, earlier);
          }
          current = child;
        }
      }
      if (whole || !valid(current)) break;
    }
    return 1;
  });
  return current;
}
