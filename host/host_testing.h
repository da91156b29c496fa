// Helpers for tests that drive the viewer host: a fresh process for each run
// of the plug-in, and small PDF files written with qpdf.
#pragma once

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>
#include <string>
#include <utility>
#include <unistd.h>

// The plug-in is loaded once per process (its module keeps its state, and
// wxWidgets starts once): run each such test body in a child process. Any
// failed expectation in the child makes it exit with 1.
#define TAVIK_IN_FRESH_PROCESS(...)                         \
  do {                                                      \
    auto tavikFreshProcessBody = [&]() { __VA_ARGS__; };    \
    EXPECT_EXIT(                                            \
        {                                                   \
          tavikFreshProcessBody();                          \
          std::exit(tavik::host::testing::childExitCode()); \
        },                                                  \
        ::testing::ExitedWithCode(0), "");                  \
  } while (0)

namespace tavik::host::testing {

// In the child: prints the failures recorded so far to the standard error
// stream (which the parent shows) and gives the exit code.
inline int childExitCode() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  int failures = 0;
  if (info) {
    const ::testing::TestResult* result = info->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result->GetTestPartResult(i);
      if (!part.failed()) continue;
      ++failures;
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                   part.message());
    }
  }
  std::fflush(nullptr);
  return failures || ::testing::Test::HasFailure() ? 1 : 0;
}

// One outline entry, in document order: level 1 entries are the top.
// Its destination is the page (from 0), through a named destination when
// destName is given.
struct OutlineEntry {
  std::string title;
  int level = 1;
  int page = 0;
  std::string destName;
};

struct PdfSpec {
  int pages = 1;
  // Catalog entries: an index stream under this key when the data is not
  // empty, and a text under "dovkFIXLEVEL" when not empty.
  std::string indexKey = "dovkTessarinIndex";
  std::string indexData;
  std::string fixLevel;
  std::vector<OutlineEntry> outline;
  // The Info dictionary's title, when not empty.
  std::string title;
};

namespace detail {

inline void link(QPDFObjectHandle parent, QPDFObjectHandle child) {
  child.replaceKey("/Parent", parent);
  if (parent.hasKey("/Last")) {
    QPDFObjectHandle last = parent.getKey("/Last");
    last.replaceKey("/Next", child);
    child.replaceKey("/Prev", last);
  } else {
    parent.replaceKey("/First", child);
  }
  parent.replaceKey("/Last", child);
}

inline void addOutline(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, const PdfSpec& spec) {
  if (spec.outline.empty()) return;
  QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
  pdf.getRoot().replaceKey("/Outlines", root);
  std::map<std::string, QPDFObjectHandle> named;  // a name tree's keys are sorted
  std::vector<QPDFObjectHandle> open = {root};    // open[level - 1] is the parent of that level
  for (const OutlineEntry& e : spec.outline) {
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(e.title));
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(pages.at(static_cast<std::size_t>(e.page)));
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    if (e.destName.empty()) {
      item.replaceKey("/Dest", dest);
    } else {
      item.replaceKey("/Dest", QPDFObjectHandle::newString(e.destName));
      named[e.destName] = dest;
    }
    open.resize(static_cast<std::size_t>(e.level));
    link(open.back(), item);
    open.push_back(item);
  }
  if (!named.empty()) {
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    for (const auto& [key, dest] : named) {
      names.appendItem(QPDFObjectHandle::newString(key));
      names.appendItem(dest);
    }
    QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
    dests.replaceKey("/Names", names);
    QPDFObjectHandle nameDict = QPDFObjectHandle::newDictionary();
    nameDict.replaceKey("/Dests", pdf.makeIndirectObject(dests));
    pdf.getRoot().replaceKey("/Names", nameDict);
  }
}

}  // namespace detail

// A unique file name under the temporary folder.
inline std::string tempPdfPath(const std::string& stem) {
  return (std::filesystem::temp_directory_path() /
          (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".pdf"))
      .string();
}

inline void writePdf(const std::string& path, const PdfSpec& spec) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pages(pdf);
  for (int i = 0; i < spec.pages; ++i) {
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, "");
    page.replaceKey("/Contents", contents);
    pages.addPage(QPDFPageObjectHelper(page), false);
  }
  std::vector<QPDFObjectHandle> pageObjects;
  for (QPDFPageObjectHelper& p : pages.getAllPages()) pageObjects.push_back(p.getObjectHandle());
  detail::addOutline(pdf, pageObjects, spec);
  QPDFObjectHandle root = pdf.getRoot();
  if (!spec.indexData.empty()) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, spec.indexData);
    root.replaceKey("/" + spec.indexKey, stream);
  }
  if (!spec.fixLevel.empty()) root.replaceKey("/dovkFIXLEVEL", QPDFObjectHandle::newString(spec.fixLevel));
  if (!spec.title.empty()) {
    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(spec.title));
    pdf.getTrailer().replaceKey("/Info", info);
  }
  QPDFWriter writer(pdf, path.c_str());
  writer.setCompressStreams(false);
  writer.setStaticID(true);
  writer.write();
}

// Runs the viewer program of the build with the given arguments (passed to
// the shell as they stand); returns its output and exit status.
inline std::pair<std::string, int> runViewer(const std::string& args) {
  const std::string command = std::string(TAVIK_BINARY_DIR) + "/host/tavik-viewer " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  return {out, pclose(pipe)};
}

// Expects the texts to occur in out in this order.
inline void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& text : texts) {
    const std::size_t found = out.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << text << "\n" << out;
    at = found;
  }
}

// Removes the file when the test ends.
struct TempFile {
  std::string path;
  explicit TempFile(std::string p) : path(std::move(p)) {}
  ~TempFile() { std::remove(path.c_str()); }
};

}  // namespace tavik::host::testing
