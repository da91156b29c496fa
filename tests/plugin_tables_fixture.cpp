// For tests that compile plug-in sources into the test: the plug-in's calls
// go straight to the tables of the viewer host that the test made.
#include "host.h"
#include "host_calls.h"

HostTable heldHostTable(HostTableId id) { return tavik::host::ViewerHost::current().table(id); }
