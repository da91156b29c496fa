// The document window as the toolkit knows it: the native handle the host
// gives for a document window is its top-level GTK window whenever there is
// a display (and without one the plug-in makes no windows at all).
#pragma once

#include <wx/window.h>

// Restores the window's top-level owner when it is minimised.
void dovkRestoreMinimised(void* nativeWindow);

// Makes the dialog float over the window's top-level owner.
void dovkFloatOver(wxWindow* dialog, void* nativeWindow);
