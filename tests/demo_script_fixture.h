// The project's script ./tavik as a user runs it, in a scratch copy of the
// project's folder: its build folder holds this build's viewer and sample
// (as links), its package list is empty, and a stand-in cmake first on the
// PATH logs what it is asked to build and builds nothing; a test may put
// further stand-in commands there. Shared by the demo's tests
// (plugin_dialog_test.cpp) and the README's (plugin_readme_test.cpp).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host_testing.h"

// Runs a shell command line in the folder given (made when missing);
// returns its output and exit status.
inline std::pair<std::string, int> runIn(const std::filesystem::path& at, const std::string& line) {
  std::filesystem::create_directories(at);
  FILE* pipe = popen(("cd '" + at.string() + "' && " + line + " 2>&1").c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return {out, pclose(pipe)};
}

struct DemoProject {
  std::filesystem::path folder;  // scratch: project/, bin/ and the user's folders
  std::filesystem::path root;    // the project's folder, with ./tavik
  std::filesystem::path cmakeLog;

  DemoProject() {
    namespace fs = std::filesystem;
    folder = fs::path(tavik::host::testing::tempPdfPath("tavik-demo")).replace_extension();
    root = folder / "project";
    fs::create_directories(root / "tools");
    fs::create_directories(root / "build" / "host");
    fs::create_directories(root / "build" / "samples");
    fs::create_directories(folder / "bin");
    fs::copy_file(fs::path(TAVIK_SOURCE_DIR) / "tavik", root / "tavik");
    fs::permissions(root / "tavik", fs::perms::owner_all, fs::perm_options::add);
    std::ofstream(root / "tools" / "debian-packages.txt");
    fs::create_symlink(fs::path(TAVIK_BINARY_DIR) / "host" / "tavik-viewer",
                       root / "build" / "host" / "tavik-viewer");
    fs::create_symlink(sample(), root / "build" / "samples" / "gpl3.pdf");
    cmakeLog = folder / "cmake.log";
    command("cmake", "echo \"$*\" >> '" + cmakeLog.string() + "'");
  }
  ~DemoProject() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  static std::filesystem::path sample() {
    return std::filesystem::path(TAVIK_BINARY_DIR) / "samples" / "gpl3.pdf";
  }

  // Runs a command line in the folder given, as typed there (./tavik, when
  // typed, is this project's script).
  std::pair<std::string, int> type(const std::filesystem::path& at, const std::string& line) const {
    return runIn(at, "PATH='" + (folder / "bin").string() + "':\"$PATH\" " + line);
  }
  // ./tavik demo ARGS typed in the folder given, the script named by its path.
  std::pair<std::string, int> demo(const std::filesystem::path& at, const std::string& args) const {
    return type(at, "'" + (root / "tavik").string() + "' demo " + args);
  }

  // A stand-in command first on the PATH: a shell script of that body.
  void command(const std::string& name, const std::string& body) const {
    const std::filesystem::path path = folder / "bin" / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // The lines the stand-in cmake logged, one call each.
  std::vector<std::string> cmakeCalls() const {
    std::ifstream in(cmakeLog);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }
};

// The titles of the results a viewer transcript lists ("  result N: TITLE").
inline std::vector<std::string> resultTitles(const std::string& transcript) {
  std::vector<std::string> titles;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    const std::string tag = "  result " + std::to_string(titles.size() + 1) + ": ";
    if (line.rfind(tag, 0) == 0) titles.push_back(line.substr(tag.size()));
  }
  return titles;
}
