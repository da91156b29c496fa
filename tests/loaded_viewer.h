// A viewer host with the plug-in of the build loaded and a stand-in user at
// its dialog, for tests that drive the result selection; made inside a fresh
// process. Unloads the plug-in at its end.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "dialog_user.h"
#include "host.h"
#include "page_views.h"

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

// What the user sees of the selected topic: its hit pages (each chosen in
// the page list when it is shown), each with its selection.
inline std::map<int, std::vector<int>> shownPages(tavik::host::DialogUser& user, HostAVDoc doc) {
  std::map<int, std::vector<int>> shown;
  if (!user.pagesShown()) {
    auto sel = tavik::host::selectionOf(doc);
    if (sel) shown[sel->page] = sel->words;
    return shown;
  }
  const auto labels = user.pageLabels();
  for (std::size_t k = 0; k < labels.size(); ++k) {
    EXPECT_TRUE(user.choosePageAt(static_cast<int>(k)));
    auto sel = tavik::host::selectionOf(doc);
    if (!sel) continue;
    EXPECT_EQ(tavik::host::viewState(doc).first, sel->page);
    EXPECT_EQ(labels[k], tavik::host::pageLabel(tavik::host::pdDocOf(doc), sel->page));
    shown[sel->page] = sel->words;
  }
  return shown;
}
