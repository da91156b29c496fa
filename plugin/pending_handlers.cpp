// Procedures registered at start-up whose work arrives with later parts of
// the plug-in; they accept the host's call and do nothing yet.
#include "handlers.h"

void dovkOpenNonModalDialog(void*) {}
void dovkZarvoTavikHelp(void*) {}
void dovkPDDocDidOpen(HostPDDoc, std::int32_t, void*) {}
void dovkAVDocDidOpen(HostAVDoc, std::int32_t, void*) {}
void dovkAVDocWillClose(HostAVDoc, void*) {}
void dovkAVPageViewDidChangeEx(HostPageView, std::int16_t, const std::int32_t*, void*) {}

// The host's notification 59 needs no answer from the plug-in.
void dovkIgnoreNotification(void*) {}
