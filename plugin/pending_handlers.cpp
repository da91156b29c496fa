// Procedures registered at start-up whose work arrives with later parts of
// the plug-in (the help links and the page highlighting); until then they do
// nothing.
#include "handlers.h"

void dovkZarvoTavikHelp(void*) {}
void dovkAVPageViewDidChangeEx(HostPageView, std::int16_t, const std::int32_t*, void*) {}
