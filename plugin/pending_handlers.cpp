// Procedures registered at start-up whose work arrives with later parts of
// the plug-in (the page highlighting); until then they do nothing.
#include "handlers.h"

void dovkAVPageViewDidChangeEx(HostPageView, std::int16_t, const std::int32_t*, void*) {}
