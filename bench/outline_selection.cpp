// The time of selecting a result in a book of many topics: the plug-in,
// loaded by the viewer host, finds the topic's bookmark and the one that ends
// it, and highlights its hit words. Two books of 20,000 first-level topics,
// one with a title of its own for each topic, one in which every topic is
// titled "Example"; the first topic alone holds "lantern", the last "candle".
//
//   xvfb-run -a build/bench/outline_selection [TOPICS] [REPEATS]
//
// Prints, per book, the CPU and wall time of the last topic's first
// selection after the search (which reads what later ones keep), and the
// median of selecting each topic again.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "book_pdf.h"
#include "dialog_user.h"
#include "host.h"
#include "index_catalog.h"

namespace fs = std::filesystem;
namespace pdf = testkit::pdf;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string makePdf(const fs::path& folder, int topics, bool sameTitles) {
  pdf::SourceDocument doc;
  doc.title = "Many Topics";
  for (int k = 1; k <= topics; ++k) {
    const std::string n = std::to_string(k);
    const char* word = k == 1        ? " holds the lantern."
                       : k == topics ? " holds the candle."
                                     : " holds the spade.";
    doc.topics.push_back({n, sameTitles ? "Example" : "Entry " + n, {"Row " + n + word}});
  }
  const pdf::BookPdf made = pdf::writeBookPdf(doc);
  const std::string plain = (folder / (sameTitles ? "same-plain.pdf" : "unique-plain.pdf")).string();
  const std::string out = (folder / (sameTitles ? "same.pdf" : "unique.pdf")).string();
  made.savePdf(plain);
  pdf::embedBook(plain, pdf::writeSourceBook(doc).bytes, out);
  fs::remove(plain);
  return out;
}

struct Timing {
  double cpu = 0, wall = 0;
};

Timing timed(tavik::host::DialogUser& user, int entry) {
  const double c = cpuSeconds(), w = wallSeconds();
  if (!user.selectResult(entry)) std::fprintf(stderr, "no result %d\n", entry);
  return {cpuSeconds() - c, wallSeconds() - w};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void run(const std::string& path, const char* name, int topics, int repeats) {
  tavik::host::ViewerHost host;
  if (host.loadPlugins(TAVIK_PLUGIN_DIR) != 1) {
    std::fprintf(stderr, "the plug-in did not start\n");
    std::exit(1);
  }
  {
    tavik::host::DialogUser user(host);
    HostAVDoc doc = host.openDocument(path);
    if (!doc || !host.executeMenuItem("dovk:ZARVOTAVIKSearch")) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      std::exit(1);
    }
    user.choose("Exact");
    // The engine's session and book are opened by the first search.
    user.typeQuery("spade");
    user.press("Search");
    user.choose("List Topics by Sequence");
    // Topics 1 and N listed; the search shows topic 1 at once. Topic N's
    // first selection in the search reads what later ones keep; then each
    // topic selected again (after the other one).
    user.typeQuery("lantern | candle");
    user.press("Search");
    if (user.resultTitles().size() != 2) {
      std::fprintf(stderr, "%zu topics listed, not 2\n", user.resultTitles().size());
      std::exit(1);
    }
    const Timing first = timed(user, 1);
    for (int entry = 0; entry < 2; ++entry) {
      std::vector<double> cpu, wall;
      for (int r = 0; r < repeats; ++r) {
        user.selectResult(1 - entry);
        const Timing t = timed(user, entry);
        cpu.push_back(t.cpu);
        wall.push_back(t.wall);
      }
      const std::string id = entry == 0 ? "1" : std::to_string(topics);
      char firstText[64] = "";
      if (entry == 1)
        std::snprintf(firstText, sizeof firstText, "first %8.2f ms cpu %8.2f ms wall; ", first.cpu * 1e3,
                      first.wall * 1e3);
      std::printf("%-7s topic %-6s %sagain (median of %d) %8.2f ms cpu %8.2f ms wall%s\n", name, id.c_str(),
                  firstText, repeats, median(cpu) * 1e3, median(wall) * 1e3,
                  user.messageBoxes().empty() ? "" : "  (message boxes shown)");
      std::fflush(stdout);
    }
  }
  host.unloadPlugins();
}

}  // namespace

int main(int argc, char** argv) {
  const int topics = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path folder = fs::temp_directory_path() / ("tavik-outline-bench-" + std::to_string(getpid()));
  fs::create_directories(folder / "data");
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  const double w = wallSeconds();
  const std::string unique = makePdf(folder, topics, false);
  const std::string same = makePdf(folder, topics, true);
  std::printf("%d topics per book; PDFs made in %.1f s\n", topics, wallSeconds() - w);
  std::fflush(stdout);
  // The plug-in starts once per process: each book in a process of its own.
  for (const auto& [path, name] : {std::pair{unique, "unique"}, std::pair{same, "same"}}) {
    const pid_t child = fork();
    if (child == 0) {
      run(path, name, topics, repeats);
      std::fflush(nullptr);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s: the run failed\n", name);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
