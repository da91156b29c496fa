#include "message_box.h"

#include <wx/msgdlg.h>

namespace {
DovkMessageBoxHandler gHandler = nullptr;
void* gHandlerData = nullptr;
}  // namespace

extern "C" void dovkSetMessageBoxHandler(DovkMessageBoxHandler handler, void* data) {
  gHandler = handler;
  gHandlerData = data;
}

int dovkMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent) {
  if (gHandler) {
    return gHandler(message.utf8_str().data(), caption.utf8_str().data(), style, gHandlerData);
  }
  return wxMessageBox(message, caption, style, parent);
}
