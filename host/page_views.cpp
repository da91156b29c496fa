// Page views, pages, actions, page labels and the document selection; the
// page-view-changed notification.
#include "page_views.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cmath>
#include <set>

#include "host_objects.h"
#include "page_words.h"

namespace tavik::host {

// installPageEntries calls this last, so the word entries are installed into the same tables as
// the page entries.
void installWordEntries(std::vector<std::vector<HostProc>>& tables);

namespace {

// Every failure raised in this file uses this one code, whether the problem is a page, a view, a
// selection or a missing argument.
constexpr std::int32_t kErrorBadPage = 0x40000011;

// Gives 0 when the document or its parsed file is null, so range checks against it reject every
// page number.
std::int32_t pageCountOf(HostPDDoc doc) {
  return doc && doc->pdf ? static_cast<std::int32_t>(doc->pdf->getAllPages().size()) : 0;
}

// Each page-view entry calls this first, so a view whose document is null or no longer open raises
// before any field is read.
HostPageViewRec& viewOf(ViewerHost& host, HostPageView view) {
  if (!view || !view->doc || !view->doc->open)
    host.raise(kErrorBadPage, "not a page view of an open document");
  return *view;
}

// Tells the plug-ins that the view changed, unless a change is still open.
void viewChanged(ViewerHost& host, HostPageViewRec& view, std::int16_t how) {
  // Setting the flag first lets onEndViewChange send the notification that is held back while a
  // change is open.
  view.changed = true;
  if (view.changeDepth > 0) return;
  // The flag is cleared before the plug-ins are called, so a change they make while handling this
  // notification is recorded afresh.
  view.changed = false;
  host.note("host: page view shows pages " + std::to_string(view.first + 1) + "-" +
            std::to_string(view.last + 1));
  // The rectangle passed to listeners is always all zeros; how is 1 from onScrollTo, 2 from page
  // moves and 1|2 from showPages.
  std::int32_t rect[4] = {0, 0, 0, 0};
  host.notify(kNotifyAVPageViewDidChangeEx, [&](HostProc h, void* data) {
    reinterpret_cast<HostPageViewDidChangeExFn>(h)(&view, how, rect, data);
  });
}

// Keeps the number of visible pages and moves the window to start at page, clamped to the
// document. For example, with first 2, last 4 and ten pages, going to page 8 gives first 8 and
// last 9; going to page -3 gives first 0 and last 2. Scrolling is reset to the origin.
void goTo(HostPageViewRec& view, std::int32_t page) {
  const std::int32_t span = view.last - view.first;
  const std::int32_t count = pageCountOf(view.doc->pdDoc);
  view.first = std::clamp(page, 0, std::max(0, count - 1));
  view.last = std::min(view.first + span, std::max(0, count - 1));
  view.scrollX = view.scrollY = 0;
}

// --- Page views ---------------------------------------------------------------------------
HostPageView onPageViewOfDoc(HostAVDoc doc) {
  // Each view document owns exactly one page view, and this returns its address rather than
  // allocating one.
  ViewerHost& host = enter<hostentry::PageViewOfDoc>();
  if (!doc || !doc->open) host.raise(kErrorBadPage, "no open view document");
  // The back-pointer is set on every call, because viewOf checks the view through it.
  doc->pageView.doc = doc;
  return &doc->pageView;
}
void onBeginViewChange(HostPageView v) {
  ViewerHost& host = enter<hostentry::BeginViewChange>();
  // This is a nesting depth, so Begin/End pairs may nest and only the outermost End notifies.
  ++viewOf(host, v).changeDepth;
}
void onEndViewChange(HostPageView v) {
  ViewerHost& host = enter<hostentry::EndViewChange>();
  HostPageViewRec& view = viewOf(host, v);
  // Extra End calls cannot push the depth below zero.
  if (view.changeDepth > 0) --view.changeDepth;
  // A held-back change is reported as a page change (2), whichever kinds of change happened inside
  // the pair.
  if (view.changeDepth == 0 && view.changed) viewChanged(host, view, 2);
}
void onGoToPage(HostPageView v, std::int32_t page) {
  ViewerHost& host = enter<hostentry::GoToPage>();
  HostPageViewRec& view = viewOf(host, v);
  goTo(view, page);
  viewChanged(host, view, 2);
}
std::int32_t onFirstVisiblePage(HostPageView v) {
  ViewerHost& host = enter<hostentry::FirstVisiblePage>();
  return viewOf(host, v).first;
}
std::int32_t onLastVisiblePage(HostPageView v) {
  ViewerHost& host = enter<hostentry::LastVisiblePage>();
  return viewOf(host, v).last;
}
void onPageViewSetting(HostPageView v, std::int32_t value) {
  ViewerHost& host = enter<hostentry::PageViewSetting>();
  // The value is only stored here; viewState reports it.
  viewOf(host, v).setting = value;
}
void onScrollTo(HostPageView v, std::int32_t x, std::int32_t y) {
  ViewerHost& host = enter<hostentry::ScrollTo>();
  HostPageViewRec& view = viewOf(host, v);
  view.scrollX = x;
  view.scrollY = y;
  // A scroll is reported with how 1, even when the offsets are unchanged.
  viewChanged(host, view, 1);
}
void onQuadToViewPoint(HostPageView v, const HostQuad* quad, std::int32_t* x, std::int32_t* y) {
  ViewerHost& host = enter<hostentry::QuadToViewPoint>();
  HostPageViewRec& view = viewOf(host, v);
  if (!quad) host.raise(kErrorBadPage, "no quadrilateral");
  // This is the fallback height when the first visible page's media box has no numeric fourth
  // entry.
  double height = 792;
  const auto& pages = view.doc->pdDoc->pdf->getAllPages();
  if (view.first >= 0 && static_cast<std::size_t>(view.first) < pages.size()) {
    QPDFObjectHandle box = QPDFPageObjectHelper(pages[static_cast<std::size_t>(view.first)]).getMediaBox();
    // Only the fourth media-box entry (the upper y) serves as the height; the lower y is not
    // subtracted.
    if (box.isArray() && box.getArrayNItems() == 4 && box.getArrayItem(3).isNumber()) {
      height = box.getArrayItem(3).getNumericValue();
    }
  }
  // Quad coordinates are 16.16 fixed point: they are divided by 65536 and rounded. Only the
  // top-left corner is used, and y is flipped to grow downward, so a topLeftY of 700.0 on a page
  // of height 792 gives 92.
  if (x) *x = static_cast<std::int32_t>(std::lround(quad->topLeftX / 65536.0));
  if (y) *y = static_cast<std::int32_t>(std::lround(height - quad->topLeftY / 65536.0));
}
void onRegisterPageViewDrawing(HostCallback proc, void* data) {
  ViewerHost& host = enter<hostentry::RegisterPageViewDrawing>();
  // The same pair may be registered twice; each registration counts separately.
  host.impl().drawingProcs.emplace_back(proc, data);
}
void onUnregisterPageViewDrawing(HostCallback proc, void* data) {
  ViewerHost& host = enter<hostentry::UnregisterPageViewDrawing>();
  auto& procs = host.impl().drawingProcs;
  // Only the first matching pair is removed, so a doubly registered pair needs two calls.
  auto it = std::find(procs.begin(), procs.end(), std::make_pair(proc, data));
  if (it != procs.end()) procs.erase(it);
}

// --- Pages and the selection --------------------------------------------------------------
HostPage onAcquirePage(HostPDDoc doc, std::int32_t page) {
  ViewerHost& host = enter<hostentry::AcquirePage>();
  // A document with no pages, or a null one, makes every page number invalid here.
  if (page < 0 || page >= pageCountOf(doc)) host.raise(kErrorBadPage, "no such page");
  auto& pages = host.impl().pages;
  // There is at most one record per document and page, and it is reference counted by handles.
  for (auto& p : pages) {
    if (p->doc == doc && p->number == page) {
      ++p->handles;
      return p.get();
    }
  }
  // Records stay in the list even after their handles reach zero, so reacquiring the page later
  // reuses the same record.
  pages.push_back(std::make_unique<HostPageRec>());
  pages.back()->doc = doc;
  pages.back()->number = page;
  pages.back()->handles = 1;
  return pages.back().get();
}
void onReleasePage(HostPage page) {
  ViewerHost& host = enter<hostentry::ReleasePage>();
  if (!page || page->handles <= 0) host.raise(kErrorBadPage, "a page released more often than acquired");
  // Releasing only decrements the count; the record is kept.
  --page->handles;
}
HostSelection onWordHighlightSelection(HostPage page, const HostWordSpan* spans, std::int32_t count) {
  ViewerHost& host = enter<hostentry::WordHighlightSelection>();
  if (!page || page->handles <= 0) host.raise(kErrorBadPage, "no acquired page");
  // A count of zero is allowed and gives an empty selection.
  if (count < 0 || (count > 0 && !spans)) host.raise(kErrorBadPage, "no words");
  auto sel = std::make_unique<HostSelectionRec>();
  sel->doc = page->doc;
  sel->page = page->number;
  std::set<int> words;
  for (std::int32_t i = 0; i < count; ++i) {
    // A span below 1 counts as one word. The set removes overlaps and sorts the result, so the
    // spans {3,2} and {4,3} give words 3, 4, 5 and 6.
    for (int k = 0; k < std::max<int>(1, spans[i].wordSpan); ++k) words.insert(spans[i].wordIndex + k);
  }
  sel->words.assign(words.begin(), words.end());
  // The host keeps every selection it creates; callers hold only a borrowed pointer.
  host.impl().selections.push_back(std::move(sel));
  return host.impl().selections.back().get();
}
// The atom and the flag are ignored; the selection must belong to this view's document.
void onSetSelection(HostAVDoc doc, HostAtom, HostSelection data, HostBool) {
  ViewerHost& host = enter<hostentry::SetSelection>();
  if (!doc || !doc->open || !data || data->doc != doc->pdDoc)
    host.raise(kErrorBadPage, "no selection of this document");
  // The record is copied, so the view keeps its own selection however the handed-out one changes
  // later.
  doc->selection = *data;
  // The page words are used only for the log line; an index outside them is logged without text.
  const std::vector<HostWordRec> words = documentPageWords(doc->pdDoc, data->page);
  std::string line = "host: selection on page " + std::to_string(data->page + 1) + ", words";
  for (int w : data->words) {
    line += " " + std::to_string(w);
    if (w >= 0 && static_cast<std::size_t>(w) < words.size())
      line += " \"" + words[static_cast<std::size_t>(w)].utf8 + "\"";
  }
  host.note(line);
}
HostBool onClearSelection(HostAVDoc doc, HostBool) {
  ViewerHost& host = enter<hostentry::ClearSelection>();
  if (!doc || !doc->open) host.raise(kErrorBadPage, "no open view document");
  const bool had = doc->selection.has_value();
  doc->selection.reset();
  // This returns 1 only if a selection was actually removed.
  return had ? 1 : 0;
}

// --- Actions and destinations -------------------------------------------------------------
// The dictionary behind a two-word handle (bookmark, action), or null.
QPDFObjectHandle dictionaryOf(ViewerHost& host, std::uint32_t word0, std::uint32_t word1) {
  // A zero in either word means there is no handle.
  if (word0 == 0 || word1 == 0) return QPDFObjectHandle::newNull();
  QPDFObjectHandle h = objectOf(host, {word0, word1});
  // Anything that does not resolve to a dictionary counts as no object.
  return h.isDictionary() ? h : QPDFObjectHandle::newNull();
}
HostAction onBookmarkAction(HostBookmark b) {
  ViewerHost& host = enter<hostentry::BookmarkAction>();
  QPDFObjectHandle d = dictionaryOf(host, b.word0, b.word1);
  // {0,0} is the no-action value, which dictionaryOf then treats as null.
  if (d.isNull() || !d.getKey("/A").isDictionary()) return {0, 0};
  // The /A dictionary is handed out as its own handle, tied to the bookmark's document.
  HostCosObj a = handOut(docOfCos(host, {b.word0, b.word1}), d.getKey("/A"));
  return {a.word0, a.word1};
}
QPDFObjectHandle actionOf(ViewerHost& host, HostAction a) { return dictionaryOf(host, a.word0, a.word1); }
HostBool onActionIsValid(HostAction a) {
  ViewerHost& host = enter<hostentry::ActionIsValid>();
  // An action is valid when its handle resolves to a dictionary.
  return actionOf(host, a).isNull() ? 0 : 1;
}
HostAtom onActionSubtype(HostAction a) {
  ViewerHost& host = enter<hostentry::ActionSubtype>();
  QPDFObjectHandle s = actionOf(host, a).getKey("/S");
  // The /S name is turned into an atom without its leading slash, for example /GoTo becomes GoTo.
  return s.isName() ? host.atom(s.getName().substr(1)) : kHostNullAtom;
}

// The page (from 0) a destination leads to, or -1. Named destinations are
// looked up once: a name that leads to another name gives no page.
std::int32_t destinationPage(QPDF& pdf, QPDFObjectHandle dest) {
  // Both lookups start at the catalog: /Dests for name destinations and the /Dests name tree under
  // /Names for string destinations.
  QPDFObjectHandle catalog = pdf.getRoot();
  if (dest.isName()) {
    QPDFObjectHandle dests = catalog.getKey("/Dests");
    dest = dests.isDictionary() ? dests.getKey(dest.getName()) : QPDFObjectHandle::newNull();
  } else if (dest.isString()) {
    QPDFObjectHandle names = catalog.getKey("/Names");
    QPDFObjectHandle tree = names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle::newNull();
    QPDFObjectHandle found;
    // The name tree is searched by the string's UTF-8 value; a missing tree or key gives -1.
    if (!tree.isDictionary() || !QPDFNameTreeObjectHelper(tree, pdf).findObject(dest.getUTF8Value(), found)) {
      return -1;
    }
    dest = found;
  }
  // This accepts the dictionary form of a destination, whose /D entry holds the array.
  if (dest.isDictionary()) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() < 1) return -1;
  QPDFObjectHandle page = dest.getArrayItem(0);
  // An integer is returned as it stands, without a range check; onPerformAction rejects values
  // outside the document.
  if (page.isInteger()) return static_cast<std::int32_t>(page.getIntValue());  // remote-style page number
  const auto& pages = pdf.getAllPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // A page reference matches when its object and generation numbers equal those of a page
    // object.
    if (page.isIndirect() && pages[i].getObjGen() == page.getObjGen()) return static_cast<std::int32_t>(i);
  }
  return -1;
}
void onPerformAction(HostAVDoc doc, HostAction a) {
  ViewerHost& host = enter<hostentry::PerformAction>();
  if (!doc || !doc->open) host.raise(kErrorBadPage, "no open view document");
  QPDFObjectHandle action = actionOf(host, a);
  QPDFObjectHandle s = action.getKey("/S");
  // Every action is logged, including ones that are then ignored.
  host.note("host: action " + (s.isName() ? s.getName().substr(1) : std::string("?")) + " performed");
  // Only /GoTo moves the view; every other subtype is just logged.
  if (!s.isName() || s.getName() != "/GoTo") return;
  const std::int32_t page = destinationPage(*doc->pdDoc->pdf, action.getKey("/D"));
  // A destination that leads nowhere, or outside the document, leaves the view where it is and
  // sends no notification.
  if (page < 0 || page >= pageCountOf(doc->pdDoc)) return;
  // The back-pointer is set here because this path may run before onPageViewOfDoc has been called.
  doc->pageView.doc = doc;
  goTo(doc->pageView, page);
  viewChanged(host, doc->pageView, 2);
}

// --- Page labels --------------------------------------------------------------------------
std::string roman(long long n, bool upper) {
  static const std::pair<int, const char*> kDigits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (const auto& [value, digits] : kDigits) {
    // Output is capped near 64 characters so a huge start value cannot grow without bound; zero or
    // a negative value gives an empty string. For example, 1994 gives mcmxciv.
    while (n >= value && out.size() < 64) {
      out += digits;
      n -= value;
    }
  }
  if (upper) std::transform(out.begin(), out.end(), out.begin(), ::toupper);
  return out;
}
std::string letters(long long n, bool upper) {
  if (n < 1) return "";
  // Letters repeat after z: 1 gives a, 26 gives z, 27 gives aa, and 28 gives bb. The repeat count
  // is capped at 64.
  const char c = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
  return std::string(static_cast<std::size_t>(std::min<long long>((n - 1) / 26 + 1, 64)), c);
}

}  // namespace

// Without page labels, or without a label dictionary for the page, the label is the page number
// counted from 1.
std::string pageLabel(HostPDDoc doc, std::int32_t page) {
  if (!doc || !doc->pdf) return "";
  QPDFPageLabelDocumentHelper labels(*doc->pdf);
  if (!labels.hasPageLabels()) return std::to_string(page + 1);
  QPDFObjectHandle label = labels.getLabelForPage(page);
  if (!label.isDictionary()) return std::to_string(page + 1);
  std::string out;
  if (label.getKey("/P").isString()) out = label.getKey("/P").getUTF8Value();
  // A label with no integer /St is numbered from 1.
  const long long n = label.getKey("/St").isInteger() ? label.getKey("/St").getIntValue() : 1;
  QPDFObjectHandle style = label.getKey("/S");
  const std::string s = style.isName() ? style.getName() : "";
  // A missing or unknown /S style gives the prefix alone.
  if (s == "/D")
    out += std::to_string(n);
  else if (s == "/R" || s == "/r")
    out += roman(n, s == "/R");
  else if (s == "/A" || s == "/a")
    out += letters(n, s == "/A");
  return out;
}

namespace {

HostBool onPageLabel(HostPDDoc doc, std::int32_t page, HostText text) {
  ViewerHost& host = enter<hostentry::PageLabel>();
  if (page < 0 || page >= pageCountOf(doc)) host.raise(kErrorBadPage, "no such page");
  if (!text) host.raise(kErrorBadPage, "no text object");
  // Any text already in the object is replaced.
  text->text = pageLabel(doc, page);
  return 1;
}
std::int32_t onPageOfLabel(HostPDDoc doc, HostText text) {
  ViewerHost& host = enter<hostentry::PageOfLabel>();
  if (!text) host.raise(kErrorBadPage, "no text object");
  const std::string& wanted = text->text;
  // This searches linearly and returns the first page whose label matches exactly, recomputing
  // each label.
  for (std::int32_t p = 0; p < pageCountOf(doc); ++p) {
    if (pageLabel(doc, p) == wanted) return p;
  }
  // A label that matches no page gives 0, the same result as a match on the first page.
  return 0;
}

}  // namespace

// --- Scripting ----------------------------------------------------------------------------
ViewState viewState(HostAVDoc doc) {
  // A null document gives a default-constructed state.
  if (!doc) return {};
  return {doc->pageView.first, doc->pageView.last, doc->pageView.scrollX, doc->pageView.scrollY,
          doc->pageView.setting};
}

HostPDDoc pdDocOf(HostAVDoc doc) { return doc ? doc->pdDoc : nullptr; }

// Unlike goTo, the pages are stored as given and not clamped to the document; only last is kept no
// lower than first.
void showPages(ViewerHost& host, HostAVDoc doc, std::int32_t first, std::int32_t last) {
  if (!doc || !doc->open) return;
  doc->pageView.doc = doc;
  doc->pageView.first = first;
  doc->pageView.last = std::max(first, last);
  viewChanged(host, doc->pageView, 1 | 2);
}

// The texts line up with the words: an index outside the page's words gets an empty string, not a
// skipped entry.
std::optional<SelectionInfo> selectionOf(HostAVDoc doc) {
  if (!doc || !doc->selection) return std::nullopt;
  SelectionInfo info;
  info.page = doc->selection->page;
  info.words = doc->selection->words;
  const std::vector<HostWordRec> words = documentPageWords(doc->pdDoc, info.page);
  for (int w : info.words) {
    info.texts.push_back(w >= 0 && static_cast<std::size_t>(w) < words.size()
                             ? words[static_cast<std::size_t>(w)].utf8
                             : std::string());
  }
  return info;
}

std::vector<WordInfo> pageWords(HostPDDoc doc, std::int32_t page) {
  std::vector<WordInfo> out;
  if (!doc) return out;
  for (const HostWordRec& w : documentPageWords(doc, page)) {
    // The first two word attributes are copied in order, followed by the box as left, bottom,
    // right, top.
    out.push_back({w.utf8, w.attributes[0], w.attributes[1], w.left, w.bottom, w.right, w.top});
  }
  return out;
}

// Duplicate registrations are counted each time.
int registeredDrawingProcs(const ViewerHost& host) {
  return static_cast<int>(const_cast<ViewerHost&>(host).impl().drawingProcs.size());
}
int liveWordFinders(const ViewerHost& host) {
  int n = 0;
  // Word finders marked destroyed stay in the list but are not counted.
  for (const auto& f : const_cast<ViewerHost&>(host).impl().wordFinders) n += f->destroyed ? 0 : 1;
  return n;
}
int acquiredPages(const ViewerHost& host) {
  int n = 0;
  // This sums outstanding handles across all page records, so one page acquired twice counts two.
  for (const auto& p : const_cast<ViewerHost&>(host).impl().pages) n += p->handles;
  return n;
}

// This puts each page entry into the host's tables, then the word entries.
void installPageEntries(std::vector<std::vector<HostProc>>& tables) {
  using namespace hostentry;
  install<PageViewOfDoc>(tables, onPageViewOfDoc);
  install<BeginViewChange>(tables, onBeginViewChange);
  install<EndViewChange>(tables, onEndViewChange);
  install<GoToPage>(tables, onGoToPage);
  install<FirstVisiblePage>(tables, onFirstVisiblePage);
  install<LastVisiblePage>(tables, onLastVisiblePage);
  install<PageViewSetting>(tables, onPageViewSetting);
  install<ScrollTo>(tables, onScrollTo);
  install<QuadToViewPoint>(tables, onQuadToViewPoint);
  install<RegisterPageViewDrawing>(tables, onRegisterPageViewDrawing);
  install<UnregisterPageViewDrawing>(tables, onUnregisterPageViewDrawing);
  install<AcquirePage>(tables, onAcquirePage);
  install<ReleasePage>(tables, onReleasePage);
  install<WordHighlightSelection>(tables, onWordHighlightSelection);
  install<SetSelection>(tables, onSetSelection);
  install<ClearSelection>(tables, onClearSelection);
  install<BookmarkAction>(tables, onBookmarkAction);
  install<ActionIsValid>(tables, onActionIsValid);
  install<ActionSubtype>(tables, onActionSubtype);
  install<PerformAction>(tables, onPerformAction);
  install<PageLabel>(tables, onPageLabel);
  install<PageOfLabel>(tables, onPageOfLabel);
  installWordEntries(tables);
}

}  // namespace tavik::host
