// The tool icon: bitmap resource 103 of the module, 21 x 21 pixels at 24
// bits a pixel, compiled into the module.
#pragma once

#include "host_api.h"

constexpr int kToolBitmapResource = 103;

// The bitmap of a resource of the module, decoded at first use and shared by
// every later call; null for a module handle of none or an unknown resource.
HostBitmap dovkLoadBitmapResource(void* module, int resource);

// The tool icon, loaded from gModuleHandle.
HostBitmap dovkLoadToolIcon();
