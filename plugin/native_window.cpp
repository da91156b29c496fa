#include "native_window.h"

#include <gtk/gtk.h>

#include "plugin_app.h"

namespace {

// The top-level GTK window of a native handle; null without a running
// toolkit (no display) or for a handle of a widget that has none.
GtkWindow* topLevelOf(void* nativeWindow) {
  if (!gViewerFrame || !nativeWindow || !GTK_IS_WIDGET(nativeWindow)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(nativeWindow));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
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
