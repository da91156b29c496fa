// The page views of the viewer host, the document selection made of
// highlighted words, and a page rendered to PNG: the scripting calls with
// which tests and the demo drive and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

namespace tavik::host {

struct ViewState {
  std::int32_t first = 0, last = 0;  // visible pages
  std::int32_t scrollX = 0, scrollY = 0;
  std::int32_t setting = 0;  // the last value of AcroView 244
};
ViewState viewState(HostAVDoc doc);
HostPDDoc pdDocOf(HostAVDoc doc);

// Shows pages first to last (a user scrolls or zooms) and notifies the page
// view's change.
void showPages(ViewerHost& host, HostAVDoc doc, std::int32_t first, std::int32_t last);

// The document's highlighted words: page, word indexes and their texts
// (UTF-8); none when nothing is selected.
struct SelectionInfo {
  std::int32_t page = 0;
  std::vector<int> words;
  std::vector<std::string> texts;
};
std::optional<SelectionInfo> selectionOf(HostAVDoc doc);

// A page's words as the word finder gives them.
struct WordInfo {
  std::string text;  // UTF-8
  std::uint16_t group0 = 0, group1 = 0;
  double left = 0, bottom = 0, right = 0, top = 0;  // page space, points
};
std::vector<WordInfo> pageWords(HostPDDoc doc, std::int32_t page);
std::string pageLabel(HostPDDoc doc, std::int32_t page);

// Page-view drawing procedures registered now; word finders, pages and page
// words acquired and not given back.
int registeredDrawingProcs(const ViewerHost& host);
int liveWordFinders(const ViewerHost& host);
int acquiredPages(const ViewerHost& host);

// Renders a page at the given resolution to a PNG file, the selection's words
// (when it lies on this page) drawn over as translucent highlight boxes.
// Returns the boxes drawn, in pixels (left, top, right, bottom). Throws
// std::runtime_error when the page cannot be rendered or written.
struct PixelBox {
  int left, top, right, bottom;
};
std::vector<PixelBox> renderPage(HostAVDoc doc, std::int32_t page, const std::string& pngPath,
                                 double dpi = 96);

}  // namespace tavik::host
