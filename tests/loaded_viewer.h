// A viewer host with the plug-in of the build loaded and a stand-in user at
// its dialog, for tests that drive the result selection; made inside a fresh
// process. Unloads the plug-in at its end.
#pragma once

#include <stdexcept>

#include "dialog_user.h"
#include "host.h"

struct LoadedViewer {
  tavik::host::ViewerHost host;
  tavik::host::DialogUser user;
  LoadedViewer() : user(loaded(host)) {}
  ~LoadedViewer() { host.unloadPlugins(); }
  static tavik::host::ViewerHost& loaded(tavik::host::ViewerHost& h) {
    if (h.loadPlugins(TAVIK_PLUGIN_DIR) != 1) throw std::runtime_error("the plug-in did not start");
    return h;
  }
};
