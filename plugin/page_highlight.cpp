// The hit words of the page in view become the document's selection: the
// page-view notification picks the row of the first visible hit page.
#include <cstdlib>

#include "handlers.h"
#include "host_calls.h"
#include "host_frame.h"
#include "search_dialog.h"
#include "search_record.h"

using namespace hostentry;

// The drawing callback; made once, on the first highlight, and kept.
HostCallback gHiliteDrawingProc = nullptr;

void dovkAVAppRegisterForPageViewDrawingProc(HostPageView, void*, void* clientData) {
  auto* record = static_cast<SearchInformation*>(clientData);
  dovkFramed<int>("dovkAVAppRegisterForPageViewDrawingProc", 0, nullptr, [&]() -> int {
    if (!record || !record->hiliteRows || record->hiliteIndex < 0 ||
        record->hiliteIndex >= record->hiliteCount) {
      return 0;
    }
    const HiliteInfo& row = record->hiliteRows[record->hiliteIndex];
    hostCall<ClearSelection>(record->avDoc, 1);
    HostPage page = hostCall<AcquirePage>(record->pdDoc, row.pageNumber);
    static_assert(sizeof(WordHilite) == sizeof(HostWordSpan));
    HostSelection selection = hostCall<WordHighlightSelection>(
        page, reinterpret_cast<const HostWordSpan*>(row.words), row.wordCount);
    hostCall<SetSelection>(record->avDoc, record->selectionType, selection, 1);
    hostCall<ReleasePage>(page);
    return 1;
  });
}

void dovkAVPageViewDidChangeEx(HostPageView view, std::int16_t, const std::int32_t* rect, void* clientData) {
  auto* record = static_cast<SearchInformation*>(clientData);
  (void)rect;  // the host's rectangle is read-only here; nothing reads it
  dovkFramed<int>("dovkAVPageViewDidChangeEx", 0, nullptr, [&]() -> int {
    if (!record || !record->hiliteRows || record->hiliteCount <= 0) return 0;
    // Another document's view leaves the search's selection alone, and rows
    // made for a document that another one has since taken the record from
    // are not shown in it.
    if (!record->avDoc || hostCall<PageViewOfDoc>(record->avDoc) != view ||
        record->hiliteRows[0].pageView != view) {
      return 0;
    }
    const std::int32_t first = hostCall<FirstVisiblePage>(view);
    const std::int32_t last = hostCall<LastVisiblePage>(view);
    const std::int32_t lo = record->hiliteRows[0].pageNumber;
    const std::int32_t hi = record->hiliteRows[record->hiliteCount - 1].pageNumber;
    const bool firstIn = first >= lo && first <= hi, lastIn = last >= lo && last <= hi;
    if (!firstIn && !lastIn) return 0;
    const std::int32_t start = firstIn ? first : lo;
    const std::int32_t end = lastIn ? last : hi;
    std::int32_t row = 0;
    while (row < record->hiliteCount &&
           !(record->hiliteRows[row].pageNumber >= start && record->hiliteRows[row].pageNumber <= end)) {
      ++row;
    }
    if (row == record->hiliteCount) return 0;
    record->hiliteIndex = row;
    if (!gHiliteDrawingProc) gHiliteDrawingProc = dovkMakeCallback(&dovkAVAppRegisterForPageViewDrawingProc);
    hostCall<RegisterPageViewDrawing>(gHiliteDrawingProc, static_cast<void*>(record));
    dovkAVAppRegisterForPageViewDrawingProc(record->hiliteRows[row].pageView, nullptr, record);
    hostCall<UnregisterPageViewDrawing>(gHiliteDrawingProc, static_cast<void*>(record));
    return 1;
  });
}

void dovkUnRegisterHiliteDrawing(SearchInformation* record) {
  dovkFramed<int>("dovkUnRegisterHiliteDrawing", 0, nullptr, [&]() -> int {
    if (!record->hiliteRows) return 0;
    dovkFreeHiliteRows(record);
    return 1;
  });
}
