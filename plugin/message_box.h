// Every message box of the plug-in goes through dovkMessageBox: the text,
// caption and style as the dialog composes them. A driver of the plug-in
// (a test, the viewer's demo) installs a handler that reads and answers them
// without a modal loop; without one a real wxMessageBox is shown.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

// Styles the plug-in uses: OK with an exclamation, error or information icon.
constexpr long kMessageWarning = 260;  // wxOK | wxICON_EXCLAMATION
constexpr long kMessageError = 516;    // wxOK | wxICON_ERROR
constexpr long kMessageInfo = 2052;    // wxOK | wxICON_INFORMATION

int dovkMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent);

// Ends a window with wxWidgets' Destroy. While a message box is up (its
// modal loop may delete destroyed windows at any idle moment, under the
// handler that shows it) the window is only hidden, and destroyed when the
// last message box has been answered.
void dovkDestroyWindow(wxWindow* window);

// The handler a driver installs: message and caption as UTF-8, the style;
// returns the answer (wxOK). Null restores the real message box.
extern "C" {
typedef int (*DovkMessageBoxHandler)(const char* message, const char* caption, long style, void* data);
__attribute__((visibility("default"))) void dovkSetMessageBoxHandler(DovkMessageBoxHandler handler,
                                                                     void* data);
}
