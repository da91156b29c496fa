#include "native_window.h"

#include <gtk/gtk.h>

#include "plugin_app.h"

namespace {

// The top-level GTK window that a native handle names; null without a
// running toolkit or for a handle that is none of the process's top-level
// windows (the handle is compared, never dereferenced).
GtkWindow* topLevelOf(void* nativeWindow) {
  if (!gViewerFrame || !nativeWindow) return nullptr;
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w; w = w->next) {
    if (w->data == nativeWindow) found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}

}  // namespace

void dovkRestoreMinimised(void* nativeWindow) {
  GtkWindow* top = topLevelOf(nativeWindow);
  if (!top) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(top));
  const bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  if (iconified || !gtk_widget_get_visible(GTK_WIDGET(top))) {
    gtk_window_deiconify(top);
    gtk_window_present(top);
  }
}

void dovkFloatOver(wxWindow* dialog, void* nativeWindow) {
  GtkWindow* top = topLevelOf(nativeWindow);
  GtkWidget* own = dialog ? dialog->GetHandle() : nullptr;
  if (top && own && GTK_IS_WINDOW(own)) gtk_window_set_transient_for(GTK_WINDOW(own), top);
}
