/*
 * Decodes the XPM image compiled into the module into a 24-bit RGB buffer the host can use as a
 * bitmap. The decode runs once, on the first request for the tool bitmap resource, and every later
 * call gets the same record.
 */
#include "tool_icon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host_calls.h"
#include "dovk_tool_icon.xpm"

namespace {

// The record's data pointer aims into pixels, so both live together.
struct DecodedBitmap {
  HostBitmapRec record{};
  std::vector<std::uint8_t> pixels;
};

// Decodes the XPM subset the module's images use: one character a pixel,
// colours given as #RRGGBB.
bool decodeXpm(const char* const* xpm, DecodedBitmap& out) {
  // Header "21 21 2 1" puts the two colour lines at xpm[1..2] and the pixel rows at xpm[3..23].
  int width = 0, height = 0, colours = 0, perPixel = 0;
  if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 || perPixel != 1 ||
      width <= 0 || height <= 0 || colours <= 0) {
    return false;
  }
  std::map<char, std::uint32_t> palette;
  for (int i = 1; i <= colours; ++i) {
    const char* line = xpm[i];
    const char* hash = std::strchr(line, '#');
    if (!hash) return false;
    palette[line[0]] = static_cast<std::uint32_t>(std::strtoul(hash + 1, nullptr, 16));
  }
  // Three bytes a pixel: 21 x 21 gives 1323 bytes.
  out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  for (int y = 0; y < height; ++y) {
    const char* row = xpm[1 + colours + y];
    if (std::strlen(row) < static_cast<std::size_t>(width)) return false;
    for (int x = 0; x < width; ++x) {
      // A character missing from the palette is inserted as 0 and reads as black.
      std::uint32_t rgb = palette[row[x]];
      std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(x)) *
                                    3];
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
    }
  }
  out.record = {width, height, 24, out.pixels.data()};
  return true;
}

}  // namespace

HostBitmap dovkLoadBitmapResource(void* module, int resource) {
  if (!module || resource != kToolBitmapResource) return nullptr;
  static DecodedBitmap toolIcon;
  // Decoded at most once; a failed decode is never retried.
  static const bool decoded = decodeXpm(dovk_tool_icon_xpm, toolIcon);
  return decoded ? &toolIcon.record : nullptr;
}

HostBitmap dovkLoadToolIcon() { return dovkLoadBitmapResource(gModuleHandle, kToolBitmapResource); }
