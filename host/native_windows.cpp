#include "native_windows.h"

#include <gtk/gtk.h>

namespace tavik::host {
namespace {

// The host does not start the toolkit itself: a plug-in that makes windows
// starts it (on a display) when it loads. Without it the process holds no
// display connection, which a forked child could otherwise share.
bool toolkitReady() { return gdk_display_get_default() != nullptr; }

// Lets the toolkit carry out what was asked of the window.
void flush() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

void* createNativeWindow(const std::string& title, const std::int32_t* frame) {
  if (!toolkitReady()) return nullptr;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_move(GTK_WINDOW(window), frame[0], frame[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), frame[2] - frame[0], frame[3] - frame[1]);
  // The host closes its windows itself.
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
  gtk_widget_show(window);
  flush();
  return window;
}

void destroyNativeWindow(void* window) {
  if (!window) return;
  gtk_widget_destroy(GTK_WIDGET(window));
  flush();
}

void setNativeMinimised(void* window, bool minimised) {
  if (!window) return;
  if (minimised) {
    gtk_window_iconify(GTK_WINDOW(window));
    gtk_widget_hide(GTK_WIDGET(window));
  } else {
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_widget_show(GTK_WIDGET(window));
  }
  flush();
}

bool nativeMinimised(void* window) {
  if (!window) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  return iconified || !gtk_widget_get_visible(GTK_WIDGET(window));
}

}  // namespace tavik::host
