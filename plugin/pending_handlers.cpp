// Procedures registered at start-up whose work arrives with later parts of
// the plug-in (the help links); until then they do nothing.
#include "handlers.h"

void dovkZarvoTavikHelp(void*) {}
