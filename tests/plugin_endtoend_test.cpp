// Through the viewer host with the plug-in loaded: opening the sample PDF
// leaves the index's place in the search record, and the engine opens the
// book there and reads its header topic.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dialog_user.h"
#include "host.h"
#include "host_testing.h"
#include "index_catalog.h"
#include "loaded_viewer.h"
#include "page_views.h"
#include "search_record.h"
#include "vekt.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
using tavik::host::HostConfig;
using tavik::host::ViewerHost;

namespace {

const std::string kSamples = std::string(TAVIK_BINARY_DIR) + "/samples";
const std::string kSample = kSamples + "/gpl3.pdf";

// The plug-in's first registration carries the search record as its client data. With no
// registration this gives null, so the tests assert on it before using it.
SearchInformation* recordOf(const ViewerHost& host) {
  return host.registrations().empty() ? nullptr
                                      : static_cast<SearchInformation*>(host.registrations()[0].clientData);
}

// Reads the title from the PDF's Info dictionary with qpdf, apart from the plug-in. bookTitleAt's
// result is compared against this.
std::string infoTitle(const std::string& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  return q.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value();
}

// Opens the book where the record says it lies and gives its title.
std::string bookTitleAt(const SearchInformation& r) {
  VektSession* session = nullptr;
  // A wildcard pattern for the engine's tables in the plug-in directory.
  const std::string tables = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
  // void. Without a session, the sentinel string makes the caller's comparison fail visibly.
  EXPECT_EQ(Vekt_Sessopen(200, 850, tables.c_str(), 0, &session), 0);
  if (!session) return "<no session>";
  // The record's offset and length are narrowed to 32 bits and passed as a two-element range. For
  // a local PDF they point into the PDF itself; for a web copy the offset is 0.
  const std::uint32_t range[2] = {static_cast<std::uint32_t>(r.indexOffset),
                                  static_cast<std::uint32_t>(r.indexLength)};
  VektBook* book = nullptr;
  // Each failure stage returns a different sentinel, so a mismatch shows where opening stopped.
  std::string title = "<not opened>";
  // The book is closed only if it opened. The session is closed on every path after a session was
  // obtained.
  if (Vekt_Bopen(session, r.indexPath, &book, range) == 0 && book) {
    const VektBookInfo* info = Vekt_Binfo(book);
    title = info && info->title ? info->title : "<no title>";
    Vekt_Close(book);
  }
  Vekt_Sessclose(session);
  return title;
}

// The host proposes tempPath as the place for a copy of the index. The tests check whether a file
// appears there.
HostConfig withTempPath(const std::string& path) {
  HostConfig config = tavik::host::defaultConfig();
  config.tempPath = path;
  return config;
}

// A local PDF is searched in place. The record points at the sample itself, with the offset and
// length the test kit locates. Nothing is written at the proposed copy path, and no path objects
// stay unreleased.
TEST(PluginIndexEndToEnd, LocalSampleIsSearchedInPlace) {
  TAVIK_IN_FRESH_PROCESS({
    const std::string proposal = ht::tempPdfPath("tavik-e2e-copy");
    ViewerHost host(withTempPath(proposal));
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    SearchInformation* r = recordOf(host);
    ASSERT_NE(r, nullptr);
    HostAVDoc doc = host.openDocument(kSample);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(host.alerts().empty());
    auto place = testkit::pdf::locateIndex(kSample);
    ASSERT_TRUE(place);
    EXPECT_NE(r->pdDoc, nullptr);
    ASSERT_NE(r->indexPath, nullptr);
    EXPECT_EQ(std::string(r->indexPath), kSample);
    EXPECT_EQ(static_cast<std::uint64_t>(r->indexOffset), place->dataOffset);
    EXPECT_EQ(static_cast<std::uint64_t>(r->indexLength), place->length);
    ASSERT_NE(r->fixLevel, nullptr);
    EXPECT_STREQ(r->fixLevel, "1");
    EXPECT_FALSE(fs::exists(proposal));
    EXPECT_EQ(bookTitleAt(*r), infoTitle(kSample));
    EXPECT_EQ(host.unreleasedPaths(), 0);
    host.unloadPlugins();
  });
}

// For a document from the web, the index is read from the copy at the proposed path. It starts at
// offset 0 and is as long as the separate gpl3.book sample. TempFile removes the copy afterwards.
TEST(PluginIndexEndToEnd, SampleFromTheWebIsSearchedInItsCopy) {
  TAVIK_IN_FRESH_PROCESS({
    const std::string proposal = ht::tempPdfPath("tavik-e2e-copy");
    ht::TempFile copy(proposal);
    ViewerHost host(withTempPath(proposal));
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    // The URL is a request without a search text: the dialog opens and says so.
    tavik::host::DialogUser user(host);
    SearchInformation* r = recordOf(host);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(host.openDocument(kSample, "https://docs.example/gpl3.pdf?&dovk=ZARVOTavik"), nullptr);
    EXPECT_TRUE(host.alerts().empty());
    ASSERT_EQ(user.messageBoxes().size(), 1u);
    EXPECT_EQ(user.messageBoxes()[0].message, "Missing search term");
    ASSERT_NE(r->indexPath, nullptr);
    EXPECT_EQ(std::string(r->indexPath), proposal);
    EXPECT_EQ(r->indexOffset, 0);
    EXPECT_EQ(static_cast<std::uint64_t>(r->indexLength), fs::file_size(kSamples + "/gpl3.book"));
    EXPECT_EQ(bookTitleAt(*r), infoTitle(kSample));
    host.unloadPlugins();
  });
}

// A PDF whose path is 200 bytes long: its index is recorded and the engine
// opens the book at that path.
TEST(PluginIndexEndToEnd, LongPathIsSearchedInPlace) {
  // Builds a path of exactly 200 bytes, with want = 200 - 9 = 191 bytes for the folder. Each new
  // component of q's is sized want - current - 1, at most 60, so its separator lands exactly on
  // want. For example, from a 30-byte folder: +61 gives 91, +61 gives 152, then 38 q's plus '/'
  // gives 191. If the folder already has 191 or more bytes, the loop adds nothing and the size
  // assert fails.
  TAVIK_IN_FRESH_PROCESS({
    fs::path folder = fs::path(ht::tempPdfPath("tavik-e2e-long")).replace_extension();
    const fs::path top = folder;
    const std::size_t want = 200 - std::string("/gpl3.pdf").size();
    while (folder.string().size() < want)
      folder /= std::string(std::min<std::size_t>(60, want - folder.string().size() - 1), 'q');
    fs::create_directories(folder);
    const std::string pdf = (folder / "gpl3.pdf").string();
    ASSERT_EQ(pdf.size(), 200u);
    fs::copy_file(kSample, pdf);
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    SearchInformation* r = recordOf(host);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(host.openDocument(pdf), nullptr);
    EXPECT_TRUE(host.alerts().empty());
    ASSERT_NE(r->indexPath, nullptr);
    EXPECT_EQ(std::string(r->indexPath), pdf);
    EXPECT_EQ(bookTitleAt(*r), infoTitle(kSample));
    host.unloadPlugins();
    fs::remove_all(top);
  });
}

// The first open of kSample gives the record its pdDoc. The later opens are checked against it.
TEST(PluginIndexEndToEnd, LaterDocumentsTakeTheRecordOver) {
  TAVIK_IN_FRESH_PROCESS({
    const fs::path folder = fs::path(ht::tempPdfPath("tavik-e2e-special")).replace_extension();
    fs::create_directories(folder);
    const std::string special = (folder / "gpl3.pdf").string();
    fs::copy_file(kSample, special);
    HostConfig config = tavik::host::defaultConfig();
    config.specialFolders = std::map<std::pair<int, int>, std::string>{{{0, 2}, folder.string()}};
    ViewerHost host(config);
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    SearchInformation* r = recordOf(host);
    ASSERT_NE(r, nullptr);

    ASSERT_NE(host.openDocument(kSample), nullptr);
    HostPDDoc first = r->pdDoc;
    ASSERT_NE(first, nullptr);
    // A document in a special folder is ignored: the record stays.
    ASSERT_NE(host.openDocument(special), nullptr);
    EXPECT_EQ(r->pdDoc, first);
    EXPECT_STREQ(r->indexPath, kSample.c_str());
    // A PDF without an index takes the record over without one.
    ASSERT_NE(host.openDocument(kSamples + "/gpl3-none.pdf"), nullptr);
    EXPECT_NE(r->pdDoc, first);
    EXPECT_EQ(r->indexPath, nullptr);
    EXPECT_EQ(r->indexLength, 0);
    EXPECT_TRUE(host.alerts().empty());
    host.unloadPlugins();
    fs::remove_all(folder);
  });
}

// What a user sees of the sample: a Fuzzy search for "warranty" highlights
// the licence's "WARRANTIES" beside "WARRANTY" in the disclaimer; Exact in
// any case highlights the spellings of the word alone.
TEST(PluginIndexEndToEnd, FuzzySearchOfTheSampleHighlightsInflectedForms) {
  // XDG_DATA_HOME points at a fresh directory that is removed at the end. The inner braces destroy
  // the viewer before that removal.
  TAVIK_IN_FRESH_PROCESS({
    const fs::path data = fs::path(ht::tempPdfPath("tavik-e2e-fuzzy")).replace_extension();
    fs::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    {
      LoadedViewer v;
      HostAVDoc doc = v.host.openDocument(kSample);
      ASSERT_NE(doc, nullptr);
      ASSERT_TRUE(v.host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
      const struct {
        // The search type's label as the dialog offers it.
        const char* type;
        // The expected selection texts, in order.
        std::vector<std::string> words;
      } cases[] = {
          {"Fuzzy", {"Warranty.", "WARRANTY", "WARRANTY", "WARRANTIES"}},
          {"Exact any case", {"Warranty.", "WARRANTY", "WARRANTY"}},
      };
      for (const auto& c : cases) {
        // Tags each failure with the search type it came from.
        SCOPED_TRACE(c.type);
        // Both passes retype the same query before choosing their type.
        v.user.typeQuery("warranty");
        ASSERT_TRUE(v.user.choose(c.type));
        ASSERT_TRUE(v.user.press("Search"));
        const auto titles = v.user.resultTitles();
        // The disclaimer topic is found by a substring of its title, not by a fixed position in
        // the list.
        const auto disclaimer = std::find_if(titles.begin(), titles.end(), [](const std::string& t) {
          return t.find("Disclaimer of Warranty") != std::string::npos;
        });
        ASSERT_NE(disclaimer, titles.end());
        // The list index is the found title's distance from the first one.
        ASSERT_TRUE(v.user.selectResult(static_cast<int>(disclaimer - titles.begin())));
        const auto selection = tavik::host::selectionOf(doc);
        ASSERT_TRUE(selection.has_value());
        // Fuzzy adds "WARRANTIES" as a fourth selection text. Exact any case yields only three,
        // including "Warranty." with its trailing period.
        EXPECT_EQ(selection->texts, c.words);
      }
    }
    fs::remove_all(data);
  });
}

}  // namespace
