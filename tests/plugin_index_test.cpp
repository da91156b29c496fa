// Index location against the viewer host and real PDFs: the book read in
// place, the temporary copy and its failures, the catalog forms a reader
// refuses, the index level text, the folders and the special folders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QUtil.hh>

#include "host.h"
#include "host_testing.h"
#include "index_catalog.h"
#include "index_location.h"
#include "vekt.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
using tavik::host::HostConfig;
using tavik::host::RaiseSpec;
using tavik::host::ViewerHost;

namespace {

// The samples folder holds gpl3.pdf and gpl3.book, the bytes its index stream must yield, plus the
// catalog variants and compressed form used below.
const std::string kSamples = std::string(TAVIK_BINARY_DIR) + "/samples";
const std::string kSample = kSamples + "/gpl3.pdf";

// This exact alert text is expected whenever no temporary copy can be written: an unusable
// proposal with no working folder, or a write cut short.
const char* const kNoTempFile = "ZarvoTavik Error\n Failed to load temporary IndexFile";

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, so a
// missing copy fails the content comparisons instead of throwing.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder for the test's files, standing in for the user's homes:
// XDG_DATA_HOME and XDG_CACHE_HOME point into it.
struct Sandbox {
  fs::path root;
  // The pid and rand() keep concurrent test processes apart. The XDG variables are overwritten so
  // that the data and cache folders used by the code under test resolve inside this root (see the
  // Folders test).
  Sandbox() {
    root = fs::temp_directory_path() /
           ("tavik-index-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    fs::create_directories(root);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  // Removal uses the error_code overload, so a failed cleanup cannot throw from a destructor.
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The fallback folder for copies is the kind-2 data folder: root/data/ZARVO/dovkZarvoTavik.
  // Tests that expect a fallback must call makeWorking first, because nothing here creates it on
  // demand.
  fs::path working() const { return root / "data" / "ZARVO" / "dovkZarvoTavik"; }
  void makeWorking() const { fs::create_directories(working()); }
};

// Owns the malloc'd indexPath left by the call under test and frees it with free. hasIndex needs
// both a path and a nonzero length.
struct Record {
  SearchInformation info;
  ~Record() { std::free(info.indexPath); }
  bool hasIndex() const { return info.indexPath && info.indexLength != 0; }
  std::string path() const { return info.indexPath ? info.indexPath : ""; }
};

// Opens the PDF in the host and maps the view to its document through the AcroView table entry. A
// non-empty url makes the document count as coming from the web, which forces a copy. A failed
// open gives a null document.
HostPDDoc pdOf(ViewerHost& host, const std::string& pdf, const std::string& url = "") {
  HostAVDoc av = host.openDocument(pdf, url);
  return av ? reinterpret_cast<hostentry::DocumentOfView::Fn>(
                  host.table(HostTableId::AcroView)[hostentry::DocumentOfView::selector])(av)
            : nullptr;
}

// Looks up the document's file through the PDModel table entry, the handle isSpecialFolderFile
// takes.
HostFile fileOf(ViewerHost& host, HostPDDoc doc) {
  return reinterpret_cast<hostentry::FileOfDocument::Fn>(
      host.table(HostTableId::PDModel)[hostentry::FileOfDocument::selector])(doc);
}

// The default config with the temporary path the host offers for a copy. An empty string means the
// host offers none.
HostConfig proposing(const std::string& tempPath) {
  HostConfig config = tavik::host::defaultConfig();
  config.tempPath = tempPath;
  return config;
}

// A plain local PDF needs no copy. The result points at the PDF itself, at the stream data offset
// that locateIndex reports, with the book's length.
TEST(IndexLocation, LocalPdfIsReadInPlace) {
  Sandbox box;
  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  auto place = testkit::pdf::locateIndex(kSample);
  ASSERT_TRUE(place);
  const std::string book = readAll(kSamples + "/gpl3.book");
  ASSERT_EQ(book.size(), place->length);

  Record r;
  r.info.indexPath = strdup("/earlier/index");  // forgotten first
  r.info.indexOffset = 5;
  ASSERT_EQ(recoverDiiData(pdOf(host, kSample), &r.info), 1);
  EXPECT_EQ(r.path(), kSample);
  EXPECT_EQ(static_cast<std::uint64_t>(r.info.indexOffset), place->dataOffset);
  EXPECT_EQ(static_cast<std::uint64_t>(r.info.indexLength), place->length);
  // The book lies there, byte for byte.
  EXPECT_EQ(readAll(kSample).substr(static_cast<std::size_t>(r.info.indexOffset), book.size()), book);
  // Reading in place never touches the proposed temporary path.
  EXPECT_FALSE(fs::exists(proposal));
  EXPECT_TRUE(host.alerts().empty());
  // Every path obtained from the host has been released and every exception frame popped, even on
  // the success path.
  EXPECT_EQ(host.unreleasedPaths(), 0);
  EXPECT_EQ(host.frameDepth(), 0);
}

// A web document is copied: the path becomes the host's proposal, the offset is 0 because the copy
// holds only the book, and the mode is 0600.
TEST(IndexLocation, PdfFromTheWebIsCopied) {
  Sandbox box;
  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  Record r;
  ASSERT_EQ(recoverDiiData(pdOf(host, kSample, "https://docs.example/gpl3.pdf"), &r.info), 1);
  EXPECT_EQ(r.path(), proposal.string());
  EXPECT_EQ(r.info.indexOffset, 0);
  const std::string book = readAll(kSamples + "/gpl3.book");
  EXPECT_EQ(r.info.indexLength, static_cast<std::int32_t>(book.size()));
  EXPECT_EQ(readAll(proposal.string()), book);
  struct stat st {};
  ASSERT_EQ(::stat(proposal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(host.alerts().empty());
  EXPECT_EQ(host.unreleasedPaths(), 0);
}

// With the default config the host proposes its own path. TempFile removes it afterwards, and
// lstat checks that the copy is a regular private file, not a link.
TEST(IndexLocation, HostsOwnProposalIsANewPrivateFile) {
  ViewerHost host;
  Record r;
  ASSERT_EQ(recoverDiiData(pdOf(host, kSample, "https://docs.example/gpl3.pdf"), &r.info), 1);
  ht::TempFile copy(r.path());
  EXPECT_NE(r.path(), kSample);
  EXPECT_EQ(readAll(r.path()), readAll(kSamples + "/gpl3.book"));
  struct stat st {};
  ASSERT_EQ(::lstat(r.info.indexPath, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A stream far larger than one piece of the copy arrives whole.
TEST(IndexLocation, LargeStreamIsCopiedInPieces) {
  // A 300000-byte stream whose copy must arrive intact. The copying entry is called more than
  // once, so the copy is made in several pieces.
  Sandbox box;
  std::string data(300000, '\0');
  // Each byte is (i*7919)>>3 truncated to a char: i=0 gives 0, and i=1 gives 989, which is stored
  // as 221. A piece written at the wrong place therefore shows up as a mismatch.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
  ht::TempFile pdf(ht::tempPdfPath("tavik-large"));
  ht::writePdf(pdf.path, {1, "dovkTessarinIndex", data, ""});
  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  Record r;
  ASSERT_EQ(recoverDiiData(pdOf(host, pdf.path, "https://docs.example/large.pdf"), &r.info), 1);
  EXPECT_EQ(r.info.indexLength, 300000);
  EXPECT_EQ(readAll(proposal.string()), data);
  EXPECT_GT(host.callCount("AcroSupport", 43), 1);
}

// A filtered stream cannot be read in place: its decoded data is copied.
TEST(IndexLocation, CompressedStreamIsCopiedDecoded) {
  // A compressed stream is copied even without a URL, and the copy holds the decoded book, not the
  // stored bytes.
  Sandbox box;
  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  Record r;
  ASSERT_EQ(recoverDiiData(pdOf(host, kSamples + "/gpl3-compressed.pdf"), &r.info), 1);
  EXPECT_EQ(r.path(), proposal.string());
  EXPECT_EQ(r.info.indexOffset, 0);
  const std::string book = readAll(kSamples + "/gpl3.book");
  EXPECT_EQ(r.info.indexLength, static_cast<std::int32_t>(book.size()));
  EXPECT_EQ(readAll(proposal.string()), book);
  EXPECT_TRUE(host.alerts().empty());
}

// In an encrypted file the stream's bytes are not the book: the decrypted
// data is copied.
TEST(IndexLocation, EncryptedFileIsCopiedDecrypted) {
  // A plain PDF is re-encrypted with qpdf using R6 and an empty user password, so the host can
  // open it without asking.
  Sandbox box;
  const std::string data = "BOOK" + std::string(10000, 'k');
  ht::TempFile plain(ht::tempPdfPath("tavik-plain"));
  ht::writePdf(plain.path, {1, "dovkTessarinIndex", data, ""});
  ht::TempFile encrypted(ht::tempPdfPath("tavik-encrypted"));
  {
    QPDF pdf;
    pdf.processFile(plain.path.c_str());
    QPDFWriter writer(pdf, encrypted.path.c_str());
    // Streams stay uncompressed, so only encryption hides the data that the next assertion looks
    // for.
    writer.setCompressStreams(false);
    writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
  }
  // The first 200 plain bytes must not appear in the encrypted file. This proves the raw stream
  // bytes are not the book.
  ASSERT_EQ(readAll(encrypted.path).find(data.substr(0, 200)), std::string::npos);
  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  Record r;
  ASSERT_EQ(recoverDiiData(pdOf(host, encrypted.path), &r.info), 1);
  EXPECT_EQ(r.path(), proposal.string());
  EXPECT_EQ(r.info.indexOffset, 0);
  EXPECT_EQ(r.info.indexLength, static_cast<std::int32_t>(data.size()));
  EXPECT_EQ(readAll(proposal.string()), data);
}

// One catalog form: the sample file and the single alert expected, or null for none.
struct VariantCase {
  const char* file;
  const char* alert;  // null: none
};

// Makes gtest print the sample file name for each parameter.
void PrintTo(const VariantCase& c, std::ostream* out) { *out << c.file; }

class CatalogVariants : public ::testing::TestWithParam<VariantCase> {};

// Each refused form returns 0 and replaces a previously set path with null, whatever alert it
// raises. No temporary copy is made, and frames stay balanced.
TEST_P(CatalogVariants, LeaveTheRecordWithoutIndex) {
  Sandbox box;
  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  Record r;
  r.info.indexPath = strdup("/earlier/index");
  r.info.indexLength = 99;
  EXPECT_EQ(recoverDiiData(pdOf(host, kSamples + "/" + GetParam().file), &r.info), 0);
  EXPECT_EQ(r.info.indexPath, nullptr);
  EXPECT_FALSE(r.hasIndex());
  if (GetParam().alert) {
    EXPECT_EQ(host.alerts(), std::vector<std::string>{GetParam().alert});
  } else {
    EXPECT_TRUE(host.alerts().empty());
  }
  EXPECT_FALSE(fs::exists(proposal));
  EXPECT_EQ(host.frameDepth(), 0);
}

// A direct object, a dictionary instead of a stream, an empty stream, and no entry at all. The
// last is the only silent refusal.
INSTANTIATE_TEST_SUITE_P(
    Forms, CatalogVariants,
    ::testing::Values(VariantCase{"gpl3-direct.pdf", "ZarvoTavik Error \n dii obj ref is not indirect"},
                      VariantCase{"gpl3-indirect-dict.pdf",
                                  "ZarvoTavik Error \n dovkTessarinIndex not recognised as stream"},
                      VariantCase{"gpl3-empty.pdf",
                                  "ZarvoTavik Error \n ZarvoTAVIK failed to locate Index in PDF"},
                      VariantCase{"gpl3-none.pdf", nullptr}));

// A null document gives 0, with the path and length cleared, and a null level.
TEST(IndexLocation, NullDocumentHasNoIndex) {
  ViewerHost host;
  Record r;
  r.info.indexPath = strdup("/earlier/index");
  EXPECT_EQ(recoverDiiData(nullptr, &r.info), 0);
  EXPECT_EQ(r.info.indexPath, nullptr);
  EXPECT_EQ(r.info.indexLength, 0);
  EXPECT_EQ(recoverDovkFixLevel(nullptr), nullptr);
}

// recoverDovkFixLevel returns malloc'd UTF-8 text or null. The lambda maps null to "<null>" so
// both outcomes compare as strings.
TEST(IndexLocation, FixLevelIsAStringOnly) {
  ViewerHost host;
  auto level = [&](const std::string& file) -> std::string {
    char* text = recoverDovkFixLevel(pdOf(host, file));
    std::string out = text ? text : "<null>";
    std::free(text);  // host memory comes from malloc
    return out;
  };
  // The level as UTF-8, whichever text encoding the indexer wrote it in
  // (qpdf writes PDFDocEncoding where it can, else UTF-16).
  struct Case {
    std::string stored, shown;
  };
  // The stored forms are plain ASCII, PDFDocEncoding, UTF-16, UTF-8 led by its byte-order mark,
  // and an undefined PDFDocEncoding byte, which must come out as U+FFFD.
  const std::vector<Case> cases = {
      {"FIX 3.1", "FIX 3.1"},
      {QUtil::utf8_to_pdf_doc("Level 3 \u2013 Caf\u00e9 \u201cA\u201d"),
       "Level 3 \u2013 Caf\u00e9 \u201cA\u201d"},
      {QUtil::utf8_to_utf16("Stufe 3 \u2014 \u00dcbersicht \u2713"), "Stufe 3 \u2014 \u00dcbersicht \u2713"},
      {"\xEF\xBB\xBF\xC3\x9C"
       "bersicht",
       "\u00dcbersicht"},    // UTF-8 with its mark
      {"A\x9F", "A\ufffd"},  // a byte PDFDocEncoding leaves undefined
  };
  // Each case gets its own PDF with an empty index stream and only the level text changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ht::TempFile pdf(ht::tempPdfPath("tavik-level"));
    ht::writePdf(pdf.path, {1, "dovkTessarinIndex", "", c.stored});
    EXPECT_EQ(level(pdf.path), c.shown);
  }
  // The levelname sample and a PDF with no entries both give no level, and neither case raises an
  // alert.
  EXPECT_EQ(level(kSamples + "/gpl3-levelname.pdf"), "<null>");
  ht::TempFile bare(ht::tempPdfPath("tavik-nolevel"));
  ht::writePdf(bare.path, {});
  EXPECT_EQ(level(bare.path), "<null>");
  EXPECT_TRUE(host.alerts().empty());
}

// --- The temporary copy's failures --------------------------------------------------

const std::string kWebUrl = "https://docs.example/gpl3.pdf";

// The proposal's parent folder does not exist, so the copy falls back to the working folder. There
// it gets a name ending in "pdf", and still offset 0.
TEST(TemporaryCopy, UnwritableProposalFallsBackToTheWorkingFolder) {
  Sandbox box;
  box.makeWorking();
  ViewerHost host(proposing((box.root / "no-such-folder" / "copy.tmp").string()));
  Record r;
  ASSERT_EQ(recoverDiiData(pdOf(host, kSample, kWebUrl), &r.info), 1);
  EXPECT_EQ(fs::path(r.path()).parent_path(), box.working());
  EXPECT_TRUE(r.path().ends_with("pdf"));
  EXPECT_EQ(r.info.indexOffset, 0);
  EXPECT_EQ(readAll(r.path()), readAll(kSamples + "/gpl3.book"));
  EXPECT_TRUE(host.alerts().empty());
}

// What is already there is never written through: a file someone prepared,
// a symbolic link, a device.
TEST(TemporaryCopy, ExistingProposalIsLeftAlone) {
  // Three unusable proposals are tried: a prepared file, a symlink to another file, and /dev/full.
  // Each falls back to the working folder. Afterwards both "keep" files are unchanged, so neither
  // the file nor the link target was written.
  Sandbox box;
  box.makeWorking();
  const fs::path prepared = box.root / "prepared.tmp", target = box.root / "target",
                 link = box.root / "link.tmp";
  std::ofstream(prepared) << "keep";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, link);
  for (const fs::path& proposal : {prepared, link, fs::path("/dev/full")}) {
    SCOPED_TRACE(proposal.string());
    ViewerHost host(proposing(proposal.string()));
    Record r;
    ASSERT_EQ(recoverDiiData(pdOf(host, kSample, kWebUrl), &r.info), 1);
    EXPECT_EQ(fs::path(r.path()).parent_path(), box.working());
    EXPECT_EQ(readAll(r.path()), readAll(kSamples + "/gpl3.book"));
  }
  EXPECT_EQ(readAll(prepared.string()), "keep");
  EXPECT_EQ(readAll(target.string()), "keep");
}

// The proposal is unusable and there is no working folder either, so the call returns 0 with the
// short alert and leaves no path.
TEST(TemporaryCopy, MissingWorkingFolderFails) {
  Sandbox box;
  ViewerHost host(proposing((box.root / "no-such-folder" / "copy.tmp").string()));
  Record r;
  EXPECT_EQ(recoverDiiData(pdOf(host, kSample, kWebUrl), &r.info), 0);
  EXPECT_EQ(host.alerts(), std::vector<std::string>{kNoTempFile});
  EXPECT_EQ(r.info.indexPath, nullptr);
  EXPECT_FALSE(r.hasIndex());
}

// An empty proposal gives the long multi-line alert. Its start, two inner passages and end are
// pinned, along with the lack of a final newline and exactly 14 line breaks.
TEST(TemporaryCopy, NoProposedPathGivesTheLongAlert) {
  Sandbox box;
  ViewerHost host(proposing(""));
  Record r;
  EXPECT_EQ(recoverDiiData(pdOf(host, kSample, kWebUrl), &r.info), 0);
  ASSERT_EQ(host.alerts().size(), 1u);
  const std::string& alert = host.alerts()[0];
  EXPECT_TRUE(
      alert.starts_with("ZarvoTavik Error\nFailed to generate temporary file for Index\n\n"
                        "If you are using a Web Browser with Reader as a Plugin, you may need to:\n"));
  EXPECT_NE(alert.find("\n         (i.e. use as a stand-alone application)\n"), std::string::npos);
  EXPECT_NE(alert.find("\nor\nReader: disable Protected mode\n     Edit->Preferences->Security(Advanced)\n"),
            std::string::npos);
  EXPECT_TRUE(
      alert.ends_with("\n     (see the viewer's help on protected mode:\n"
                      "      reader/using/protected-mode)"));
  EXPECT_FALSE(alert.ends_with("\n"));
  EXPECT_EQ(std::count(alert.begin(), alert.end(), '\n'), 14);
  EXPECT_EQ(r.info.indexPath, nullptr);
  EXPECT_FALSE(r.hasIndex());
}

// A write that fails half way (here: the file-size limit, as a full disk
// would) is reported and leaves nothing behind.
TEST(TemporaryCopy, FailedWriteLeavesNoCopy) {
  // Runs in a fresh process because the file-size limit and the ignored SIGXFSZ would otherwise
  // affect the whole test run. Ignoring the signal makes a write past 8192 bytes fail with an
  // error instead of killing the process. The test then expects the alert and the partial file
  // removed.
  TAVIK_IN_FRESH_PROCESS({
    Sandbox box;
    const fs::path proposal = box.root / "proposed.tmp";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8192, 8192};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ViewerHost host(proposing(proposal.string()));
    Record r;
    EXPECT_EQ(recoverDiiData(pdOf(host, kSample, kWebUrl), &r.info), 0);
    EXPECT_EQ(host.alerts(), std::vector<std::string>{kNoTempFile});
    EXPECT_FALSE(fs::exists(proposal));
    EXPECT_FALSE(r.hasIndex());
    EXPECT_EQ(r.info.indexPath, nullptr);
  });
}

// A raise inside the copying entry is reported under dovkWriteIndexToTempFile. The partial copy is
// removed and the frame depth returns to 0.
TEST(TemporaryCopy, HostExceptionWhileCopyingLeavesNoCopy) {
  Sandbox box;
  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  host.raiseAt(RaiseSpec{"AcroSupport", 43, 1, 0x4000, "read error"});
  Record r;
  EXPECT_EQ(recoverDiiData(pdOf(host, kSample, kWebUrl), &r.info), 0);
  ASSERT_EQ(host.alerts().size(), 1u);
  EXPECT_TRUE(
      host.alerts()[0].starts_with("ZarvoTavik Error\nException Raised in dovkWriteIndexToTempFile\n"));
  EXPECT_FALSE(fs::exists(proposal));
  EXPECT_FALSE(r.hasIndex());
  EXPECT_EQ(host.frameDepth(), 0);
}

// Raises at two other host entries during locating are both reported under recoverDiiData, with no
// index and balanced frames.
TEST(IndexLocation, HostExceptionGivesNoIndex) {
  for (RaiseSpec raise :
       {RaiseSpec{"Cos", 30, 1, 0x4000, "bad length"}, RaiseSpec{"AcroSupport", 99, 1, 0x4000, "no path"}}) {
    ViewerHost host;
    host.raiseAt(raise);
    Record r;
    EXPECT_EQ(recoverDiiData(pdOf(host, kSample), &r.info), 0);
    ASSERT_EQ(host.alerts().size(), 1u);
    EXPECT_TRUE(host.alerts()[0].starts_with("ZarvoTavik Error\nException Raised in recoverDiiData\n"));
    EXPECT_EQ(r.info.indexPath, nullptr);
    EXPECT_EQ(host.frameDepth(), 0);
  }
}

// --- Folders -------------------------------------------------------------------------

std::string joined(std::int32_t kind, const char* name) {
  // Wraps fullyQualifiedFileName, freeing its malloc'd result and mapping null to "<null>".
  char* path = fullyQualifiedFileName(kind, name);
  std::string out = path ? path : "<null>";
  std::free(path);
  return out;
}

// Kind 2 joins the data folder with the name and kind 3 joins the cache folder. An empty name
// gives the folder itself without a trailing slash. Kinds 0, 4 and -1 give null.
TEST(Folders, KindsJoinTheirFolderWithTheName) {
  Sandbox box;
  ViewerHost host;
  const std::string root = box.root.string();
  EXPECT_EQ(joined(2, "/Report.final.dovk"), root + "/data/ZARVO/dovkZarvoTavik/Report.final.dovk");
  EXPECT_EQ(joined(3, "/page.htm"), root + "/cache/page.htm");
  EXPECT_EQ(joined(3, ""), root + "/cache");
  for (std::int32_t kind : {0, 4, -1}) EXPECT_EQ(joined(kind, "/x"), "<null>") << kind;

  // Without the XDG variables (or with relative ones): the usual folders
  // under the home folder; without a home either, none.
  const std::string home = root + "/home";
  // A relative XDG_DATA_HOME is ignored and an unset XDG_CACHE_HOME falls back, so both resolve
  // under HOME: .local/share/... and .cache. With HOME also unset, both kinds give null.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", "relative/data", 1);
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(joined(2, "/r.dovk"), home + "/.local/share/ZARVO/dovkZarvoTavik/r.dovk");
  EXPECT_EQ(joined(3, ""), home + "/.cache");
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(joined(2, "/r.dovk"), "<null>");
  EXPECT_EQ(joined(3, ""), "<null>");
  EXPECT_TRUE(host.alerts().empty());
}

// The plug-in folder: the folder of "dovkZARVOTAVIK/dovkZARVOTAVIK.api" in
// the host's plug-ins folder.
TEST(Folders, PluginFolderIsTheModulesFolder) {
  // Kind 1 exists only once loadPlugins has found the plug-in's .api file. Its content does not
  // matter ("not loadable"); the file's folder becomes the plug-in folder.
  Sandbox box;
  const fs::path plugins = box.root / "plug_ins";
  {
    ViewerHost host;
    host.loadPlugins(plugins.string());  // no such folder: no plug-in folder
    EXPECT_EQ(joined(1, "/oxaw*.tab"), "<null>");
  }
  fs::create_directories(plugins / "dovkZARVOTAVIK");
  std::ofstream(plugins / "dovkZARVOTAVIK" / "dovkZARVOTAVIK.api") << "not loadable";
  ViewerHost host;
  host.loadPlugins(plugins.string());
  EXPECT_EQ(joined(1, "/oxaw*.tab"), (plugins / "dovkZARVOTAVIK").string() + "/oxaw*.tab");
  EXPECT_EQ(joined(1, ""), (plugins / "dovkZARVOTAVIK").string());
  EXPECT_EQ(host.unreleasedPaths(), 0);
}

// A plug-in folder deep in the file system: the engine opens its character
// table there as anywhere else.
TEST(Folders, DeepPluginFolderHoldsTheSessionsTable) {
  // 40-character folders are added until the path exceeds 200 characters. For a root of 27
  // characters, each component adds 41: 27, 68, 109, 150, 191, 232. The loop stops at 232, so the
  // table pattern passes 220 characters and the session must still open there.
  Sandbox box;
  fs::path plugins = box.root;
  while (plugins.string().size() < 200) plugins /= std::string(40, 'p');
  plugins /= "plug_ins";
  fs::create_directories(plugins / "dovkZARVOTAVIK");
  std::ofstream(plugins / "dovkZARVOTAVIK" / "dovkZARVOTAVIK.api") << "not loadable";
  fs::copy_file(std::string(TAVIK_PLUGIN_DIR) + "/oxaw850.tab", plugins / "dovkZARVOTAVIK" / "oxaw850.tab");
  ViewerHost host;
  host.loadPlugins(plugins.string());
  const std::string tables = joined(1, "/oxaw*.tab");
  ASSERT_EQ(tables, (plugins / "dovkZARVOTAVIK").string() + "/oxaw*.tab");
  ASSERT_GT(tables.size(), 220u);
  // A successful open must also hand back a session that converts "A" to the wide 'A' and closes
  // cleanly.
  VektSession* session = nullptr;
  EXPECT_EQ(Vekt_Sessopen(200, 850, tables.c_str(), 0, &session), 0);
  ASSERT_NE(session, nullptr);
  VektWchar wide[VEKT_WIDE_UNITS];
  EXPECT_EQ(Vekt_Xincpy(session, wide, "A"), 0);
  EXPECT_EQ(wide[0], u'A');
  EXPECT_EQ(Vekt_Sessclose(session), 0);
}

// --- Special folders ---------------------------------------------------------------------

struct SpecialCase {
  // A case names the document under the sandbox and the single special folder the host reports.
  const char* name;
  const char* document;  // under the sandbox
  std::string folder;    // "@" stands for the sandbox
  std::int32_t special;
};

void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.name; }

class SpecialFolders : public ::testing::TestWithParam<SpecialCase> {};

// Both sub/Temp and sub/Temp2 hold an a.pdf, so a match on a name prefix would wrongly accept the
// Temp2 document.
TEST_P(SpecialFolders, MatchWholeComponents) {
  Sandbox box;
  const SpecialCase& c = GetParam();
  fs::create_directories(box.root / "sub" / "Temp");
  fs::create_directories(box.root / "sub" / "Temp2");
  ht::writePdf((box.root / "sub/Temp/a.pdf").string(), {});
  ht::writePdf((box.root / "sub/Temp2/a.pdf").string(), {});
  std::string folder = c.folder;
  // The leading "@" is replaced by the sandbox root. Folders without it are relative fragments.
  if (folder.starts_with("@")) folder = box.root.string() + folder.substr(1);
  HostConfig config = tavik::host::defaultConfig();
  // Only one folder, keyed (1, 2), is configured for this host.
  config.specialFolders = std::map<std::pair<int, int>, std::string>{{{1, 2}, folder}};
  ViewerHost host(config);
  HostPDDoc doc = pdOf(host, (box.root / c.document).string());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(isSpecialFolderFile(fileOf(host, doc)), c.special);
  EXPECT_EQ(host.unreleasedPaths(), 0);
  EXPECT_TRUE(host.alerts().empty());
}

// A match must fall on whole path components: at the start, the whole path, a trailing separator,
// a run of components in the middle, or at the end. "Temp" does not match "Temp2" and "emp" does
// not match, nor does a longer path, a different case, or an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Table, SpecialFolders,
    ::testing::Values(SpecialCase{"BeginsWith", "sub/Temp/a.pdf", "@/sub", 1},
                      SpecialCase{"Whole", "sub/Temp/a.pdf", "@/sub/Temp/a.pdf", 1},
                      SpecialCase{"TrailingSeparator", "sub/Temp/a.pdf", "@/sub/Temp/", 1},
                      SpecialCase{"Contains", "sub/Temp/a.pdf", "/sub/Temp", 1},
                      SpecialCase{"EndsWith", "sub/Temp/a.pdf", "Temp/a.pdf", 1},
                      SpecialCase{"Temp2IsNotTemp", "sub/Temp2/a.pdf", "@/sub/Temp", 0},
                      SpecialCase{"PartOfAName", "sub/Temp/a.pdf", "emp/a.pdf", 0},
                      SpecialCase{"LongerThanTheDocument", "sub/Temp/a.pdf", "@/sub/Temp/a.pdf/more", 0},
                      SpecialCase{"CaseMatters", "sub/Temp/a.pdf", "@/sub/temp", 0},
                      SpecialCase{"EmptyFolder", "sub/Temp/a.pdf", "", 0}),
    [](const ::testing::TestParamInfo<SpecialCase>& info) { return std::string(info.param.name); });

// The second configured folder holds the document. The entry is called nine times in total, so
// folders are asked for beyond the two configured.
TEST(SpecialFolders, EveryFolderOfTheHostIsAsked) {
  Sandbox box;
  ht::writePdf((box.root / "a.pdf").string(), {});
  HostConfig config = tavik::host::defaultConfig();
  config.specialFolders =
      std::map<std::pair<int, int>, std::string>{{{0, 0}, "/elsewhere"}, {{2, 2}, box.root.string()}};
  ViewerHost host(config);
  HostPDDoc doc = pdOf(host, (box.root / "a.pdf").string());
  EXPECT_EQ(isSpecialFolderFile(fileOf(host, doc)), 1);
  EXPECT_EQ(host.callCount("AcroView", 335), 9);
}

// An exception raised by the host during the lookup is reported under isSpecialFolderFile and the
// result counts as not special (0).
TEST(SpecialFolders, HostExceptionCountsAsNotSpecial) {
  Sandbox box;
  ht::writePdf((box.root / "a.pdf").string(), {});
  HostConfig config = tavik::host::defaultConfig();
  config.specialFolders = std::map<std::pair<int, int>, std::string>{{{0, 0}, box.root.string()}};
  ViewerHost host(config);
  host.raiseAt(RaiseSpec{"AcroSupport", 75, 1, 0x4000, "no display"});
  HostPDDoc doc = pdOf(host, (box.root / "a.pdf").string());
  EXPECT_EQ(isSpecialFolderFile(fileOf(host, doc)), 0);
  ASSERT_EQ(host.alerts().size(), 1u);
  EXPECT_TRUE(host.alerts()[0].starts_with("ZarvoTavik Error\nException Raised in isSpecialFolderFile\n"));
}

}  // namespace

namespace {

// A stream cut short (a download that stopped): its data is shorter than its
// /Length. Copied from the web, it is refused whole: the alert, no index and
// nothing left in the temporary folder.
TEST(TemporaryCopy, StreamShorterThanItsLengthLeavesNoCopy) {
  // The book is 4 + 10000 = 10004 bytes, so writePdf stores "/Length 10004".
  Sandbox box;
  const std::string data = "BOOK" + std::string(10000, 'k');
  ht::TempFile pdf(ht::tempPdfPath("tavik-short"));
  ht::writePdf(pdf.path, {1, "dovkTessarinIndex", data, ""});
  std::string bytes = readAll(pdf.path);
  const std::size_t length = bytes.find("/Length 10004");
  ASSERT_NE(length, std::string::npos);
  // Both strings are 13 characters, so no byte after the change moves and the file's object
  // offsets stay valid. Only the declared length is now 100 bytes past the real data.
  bytes.replace(length, 13, "/Length 10104");  // 100 bytes more than the stream holds
  std::ofstream(pdf.path, std::ios::binary | std::ios::trunc) << bytes;

  const fs::path proposal = box.root / "proposed.tmp";
  ViewerHost host(proposing(proposal.string()));
  Record r;
  EXPECT_EQ(recoverDiiData(pdOf(host, pdf.path, "https://docs.example/short.pdf"), &r.info), 0);
  EXPECT_EQ(host.alerts(), std::vector<std::string>{"ZarvoTavik Error\n Failed to load Index buffer"});
  EXPECT_FALSE(r.hasIndex());
  EXPECT_EQ(r.info.indexPath, nullptr);
  EXPECT_FALSE(fs::exists(proposal));
  // Beyond the proposal, the sandbox stays empty, so no fallback copy was made in the working
  // folder either.
  EXPECT_TRUE(fs::is_empty(box.root));
  EXPECT_EQ(host.unreleasedPaths(), 0);
  EXPECT_EQ(host.frameDepth(), 0);
}

}  // namespace
