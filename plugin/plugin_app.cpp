#include "plugin_app.h"

#include "host_calls.h"

namespace {

wxAppConsole* createPluginApp() {
  wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
  return new PluginApp;
}

// Registers the factory with wxWidgets when the module is loaded.
wxAppInitializer gPluginAppInitializer(static_cast<wxAppInitializerFunction>(createPluginApp));

}  // namespace

PluginApp& wxGetApp() { return *static_cast<PluginApp*>(wxApp::GetInstance()); }

const wxPoint gViewerFramePosition(-5000, -5000);
ViewerFrame* gViewerFrame = nullptr;

wxBEGIN_EVENT_TABLE(PluginApp, wxApp) wxEND_EVENT_TABLE()

    wxBEGIN_EVENT_TABLE(ViewerFrame, wxFrame) wxEND_EVENT_TABLE()

        ViewerFrame::ViewerFrame()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, gViewerFramePosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              wxString::FromAscii("frame")),
      hostHandle_(gHostMainWindow) {}

ViewerFrame::~ViewerFrame() {
  // wxWidgets deletes its remaining top-level windows when it shuts down.
  if (gViewerFrame == this) gViewerFrame = nullptr;
}
