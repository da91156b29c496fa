// wxWidgets inside the host: the application object, made by the application
// factory when PluginInit starts wxWidgets, and the hidden frame that parents
// the search dialog.
#pragma once

#include <wx/app.h>
#include <wx/frame.h>

class PluginApp : public wxApp {
 public:
  // The host owns the command line and the main loop: nothing to do here.
  bool OnInit() override { return true; }

 private:
  wxDECLARE_EVENT_TABLE();
};

PluginApp& wxGetApp();

// Never shown. On this platform a wxWidgets window cannot take over another
// native window, so the frame keeps the native handle it is given as its own
// state: the host's main window at start-up (none from this host), a
// document window while a search dialog exists, none after a dialog closed.
class ViewerFrame : public wxFrame {
 public:
  ViewerFrame();
  ~ViewerFrame() override;

  void* GetHostHandle() const { return hostHandle_; }
  void SetHostHandle(void* handle) { hostHandle_ = handle; }

 private:
  void* hostHandle_ = nullptr;
  wxDECLARE_EVENT_TABLE();
};

extern ViewerFrame* gViewerFrame;
extern const wxPoint gViewerFramePosition;
