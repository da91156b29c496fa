// The document window as the toolkit knows it: the native handle the host
// gives for a document window is its top-level GTK window when the toolkit
// runs; any other handle is left alone.
#pragma once

#include <wx/window.h>

// Restores the window's top-level owner when it is minimised.
void dovkRestoreMinimised(void* nativeWindow);

// Makes the dialog float over the window's top-level owner.
void dovkFloatOver(wxWindow* dialog, void* nativeWindow);
