// The document windows of the viewer as real top-level windows of the
// platform's toolkit (GTK 3), so that a plug-in's dialog floats over
// something real on a desktop and under a virtual display. There are none
// until the toolkit runs in the process (a plug-in started it on a display).
#pragma once

#include <cstdint>
#include <string>

namespace tavik::host {

// A new shown top-level window at frame (left, top, right, bottom) with the
// title; its handle is the toolkit's window (a GtkWindow). Null while the
// toolkit does not run.
void* createNativeWindow(const std::string& title, const std::int32_t* frame);
void destroyNativeWindow(void* window);

// Minimised: iconified, and withdrawn from the screen (without a window
// manager there is no one to iconify it). Restored: shown and not iconified.
void setNativeMinimised(void* window, bool minimised);
bool nativeMinimised(void* window);

}  // namespace tavik::host
