// A page rendered to PNG through poppler, with the document selection's
// words drawn over as highlight boxes, so that a person can look at what the
// plug-in highlighted.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "host_objects.h"
#include "page_views.h"
#include "page_words.h"

namespace tavik::host {

namespace {

// Creates a file of a new name beside the target, exclusively, with the
// mode an ordinary file gets under the user's umask (a picture made by root
// stays readable by the desktop user). Returns its descriptor and name.
std::pair<int, std::string> createStaged(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::random_device random;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", random());
    std::string staged = (folder / ("." + target.filename().string() + suffix)).string();
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {fd, staged};
    error = errno;
  }
  throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(error));
}

// Saves the picture as a new file beside the target and renames it over the
// target: whatever lay under the target's name (a link, another's file) is
// replaced, never written through. Nothing is left behind when it fails.
void savePng(const poppler::image& image, const std::string& pngPath) {
  const auto [fd, staged] = createStaged(pngPath);
  // poppler writes by name: the name of the open file itself, whatever
  // happens to the staged name meanwhile.
  const bool saved = image.save("/proc/self/fd/" + std::to_string(fd), "png");
  const bool closed = ::close(fd) == 0;
  if (!saved || !closed || ::rename(staged.c_str(), pngPath.c_str()) != 0) {
    const int error = errno;
    ::unlink(staged.c_str());
    throw std::runtime_error("cannot write " + pngPath +
                             (saved && closed ? ": " + std::string(std::strerror(error)) : ""));
  }
}

}  // namespace

std::vector<PixelBox> renderPage(HostAVDoc doc, std::int32_t pageNumber, const std::string& pngPath,
                                 double dpi) {
  if (!doc || !doc->pdDoc) throw std::runtime_error("no document");
  const std::string& path = doc->pdDoc->path;
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path));
  if (!pdf || pageNumber < 0 || pageNumber >= pdf->pages()) throw std::runtime_error("cannot read the page");
  std::unique_ptr<poppler::page> page(pdf->create_page(pageNumber));
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image image = renderer.render_page(page.get(), dpi, dpi);
  if (!image.is_valid()) throw std::runtime_error("poppler could not render the page");

  std::vector<PixelBox> boxes;
  if (doc->selection && doc->selection->page == pageNumber) {
    const std::vector<HostWordRec> words = readPageWords(path, pageNumber);
    const double height = page->page_rect(poppler::media_box).height();
    const double scale = dpi / 72.0;
    for (int w : doc->selection->words) {
      if (w < 0 || static_cast<std::size_t>(w) >= words.size()) continue;
      const HostWordRec& word = words[static_cast<std::size_t>(w)];
      PixelBox b{static_cast<int>(std::floor(word.left * scale)),
                 static_cast<int>(std::floor((height - word.top) * scale)),
                 static_cast<int>(std::ceil(word.right * scale)),
                 static_cast<int>(std::ceil((height - word.bottom) * scale))};
      b.left = std::clamp(b.left, 0, image.width());
      b.right = std::clamp(b.right, 0, image.width());
      b.top = std::clamp(b.top, 0, image.height());
      b.bottom = std::clamp(b.bottom, 0, image.height());
      // Yellow over the word, the text still readable: each pixel is blended
      // half way towards (255, 230, 0).
      char* data = image.data();
      for (int y = b.top; y < b.bottom; ++y) {
        auto* row =
            reinterpret_cast<unsigned char*>(data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row());
        for (int x = b.left; x < b.right; ++x) {
          unsigned char* px = row + x * 4;  // B, G, R, A
          px[0] = static_cast<unsigned char>(px[0] / 2);
          px[1] = static_cast<unsigned char>((px[1] + 230) / 2);
          px[2] = static_cast<unsigned char>((px[2] + 255) / 2);
        }
      }
      boxes.push_back(b);
    }
  }
  savePng(image, pngPath);
  return boxes;
}

}  // namespace tavik::host
