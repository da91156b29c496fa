/*
 * Routes each message box through the installed handler, or through wxMessageBox when there is
 * none, and counts the boxes that are up, so that windows ended in the meantime are hidden and
 * destroyed only after the last box is answered.
 */
#include "message_box.h"

#include <wx/msgdlg.h>

#include <vector>

namespace {
DovkMessageBoxHandler gHandler = nullptr;
void* gHandlerData = nullptr;
int gBoxesUp = 0;
std::vector<wxWindow*> gToDestroy;
}  // namespace

void dovkDestroyWindow(wxWindow* window) {
  if (gBoxesUp == 0) {
    window->Destroy();
    return;
  }
  window->Hide();
  gToDestroy.push_back(window);
}

extern "C" void dovkSetMessageBoxHandler(DovkMessageBoxHandler handler, void* data) {
  gHandler = handler;
  gHandlerData = data;
}

int dovkMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent) {
  ++gBoxesUp;
  int answer = wxOK;
  try {
    answer = gHandler ? gHandler(message.utf8_str().data(), caption.utf8_str().data(), style, gHandlerData)
                      : wxMessageBox(message, caption, style, parent);
  } catch (...) {
    --gBoxesUp;
    throw;
  }
  // Only when the outermost box is answered are the held-back windows destroyed; the list is
  // swapped out first, so it is already empty before any Destroy runs.
  if (--gBoxesUp == 0) {
    std::vector<wxWindow*> due;
    due.swap(gToDestroy);
    for (wxWindow* window : due) window->Destroy();
  }
  return answer;
}
