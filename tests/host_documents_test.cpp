// Documents: real PDF files through the host's document and Cos layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>

#include "host.h"
#include "host_testing.h"

using tavik::host::ViewerHost;
using namespace hostentry;
namespace ht = tavik::host::testing;

namespace {

// Looks up the host's entry table named by Entry::table, takes the pointer at Entry::selector,
// casts it to Entry::Fn and calls it, so each test reaches the host through the same table a
// plug-in uses. Arguments are passed by value exactly as given, so their types must already match
// Fn, which is why call sites cast null pointers and booleans.
template <class Entry, class... Args>
auto call(const ViewerHost& host, Args... args) {
  return reinterpret_cast<typename Entry::Fn>(host.table(Entry::table)[Entry::selector])(args...);
}

// The Cos document of an open view document and its catalog.
std::pair<HostCosObj, HostCosObj> cosDocAndCatalog(const ViewerHost& host, HostAVDoc doc) {
  // The catalog can only be read from the Cos document, so the view document is first turned into
  // its PD document and then into its Cos document.
  HostCosObj cosDoc = call<CosDocOfDocument>(host, call<DocumentOfView>(host, doc));
  return {cosDoc, call<CatalogOfCosDoc>(host, cosDoc)};
}

// Reads the whole file in binary mode so offsets are raw file positions. Gives the n bytes at
// offset at, or an empty string when the file holds fewer than at + n bytes, so a short or missing
// file fails the comparison instead of throwing from substr.
std::string fileBytes(const std::string& path, std::size_t at, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return at + n <= all.size() ? all.substr(at, n) : std::string();
}

TEST(HostDocuments, OpenMakesTheActiveDocumentAndCloseForgetsIt) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-doc"));
  // As the later tests check, the spec's fields are the page count, the catalog key of the index
  // stream, that stream's bytes and the level string.
  ht::writePdf(pdf.path, {3, "dovkTessarinIndex", "", ""});
  ViewerHost host;
  EXPECT_EQ(host.activeDocument(), nullptr);
  HostAVDoc doc = host.openDocument(pdf.path);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(host.activeDocument(), doc);
  HostPDDoc pd = call<DocumentOfView>(host, doc);
  ASSERT_NE(pd, nullptr);
  // The round trip from the PD document back to its view must give the very handle openDocument
  // returned.
  EXPECT_EQ(call<ViewOfDocument>(host, pd), doc);
  EXPECT_EQ(call<PageCount>(host, pd), 3);
  EXPECT_EQ(host.documentPath(pd), pdf.path);
  HostWindow window = call<WindowOfView>(host, doc);
  EXPECT_NE(call<NativeHandleOfWindow>(host, window), nullptr);
  std::int32_t frame[4] = {};
  call<WindowFrame>(host, window, frame);
  // Compared as vectors so that a mismatch prints all four values of the frame.
  EXPECT_EQ(std::vector<std::int32_t>(frame, frame + 4), (std::vector<std::int32_t>{40, 40, 840, 640}));
  // Closing the only open document must clear the active one and leave documents() empty.
  host.closeDocument(doc);
  EXPECT_EQ(host.activeDocument(), nullptr);
  EXPECT_TRUE(host.documents().empty());
}

TEST(HostDocuments, NotAPdfIsNotOpened) {
  ht::TempFile junk(ht::tempPdfPath("tavik-junk"));
  // The temporary stream is flushed and closed at the end of this statement, so the junk file is
  // complete before openDocument reads it.
  std::ofstream(junk.path) << "this is no PDF";
  ViewerHost host;
  EXPECT_EQ(host.openDocument(junk.path), nullptr);
  EXPECT_EQ(host.openDocument("/nonexistent/tavik.pdf"), nullptr);
  EXPECT_EQ(host.activeDocument(), nullptr);
}

// qpdf reads a file lazily: a trailer whose /Root is no dictionary passes
// processFile and fails only when the pages are asked for.
TEST(HostDocuments, PdfWithoutCatalogIsNotOpened) {
  ht::TempFile broken(ht::tempPdfPath("tavik-noroot"));
  // Object 1 is the integer 42, so /Root resolves to something that is not a dictionary.
  std::ofstream(broken.path) << "%PDF-1.4\n1 0 obj\n42\nendobj\n"
                                "trailer\n<< /Root 1 0 R /Size 2 >>\n%%EOF\n";
  ViewerHost host;
  EXPECT_EQ(host.openDocument(broken.path), nullptr);
  EXPECT_EQ(host.activeDocument(), nullptr);
  // A rejected file must leave no entry behind in documents() either.
  EXPECT_TRUE(host.documents().empty());
}

TEST(HostDocuments, IndexStreamLiesAtItsDataPositionInTheFile) {
  // The explicit length 26 keeps the embedded zero byte, which would end a C-string constructor
  // early; the first 26 bytes are "BOOK", three control bytes, " stream endstream" and CR LF, then
  // 5000 'z' follow, 5026 bytes in all.
  const std::string book = std::string("BOOK\0\x01\x02 stream endstream\r\n", 26) + std::string(5000, 'z');
  ht::TempFile pdf(ht::tempPdfPath("tavik-index"));
  ht::writePdf(pdf.path, {1, "dovkTessarinIndex", book, "LEVEL 7"});
  ViewerHost host;
  HostAVDoc doc = host.openDocument(pdf.path);
  ASSERT_NE(doc, nullptr);
  auto [cosDoc, catalog] = cosDocAndCatalog(host, doc);
  EXPECT_EQ(call<CosType>(host, cosDoc), kCosDoc);
  EXPECT_EQ(call<CosType>(host, catalog), kCosDict);
  // DictHasKey answers 1 or 0; an absent key still yields an object from DictGet, of type
  // kCosNull, as the next lines check.
  EXPECT_EQ(call<DictHasKey>(host, catalog, "dovkTessarinIndex"), 1);
  EXPECT_EQ(call<DictHasKey>(host, catalog, "dovkFIXLEVEL"), 1);
  EXPECT_EQ(call<DictHasKey>(host, catalog, "dovkNothing"), 0);
  EXPECT_EQ(call<CosType>(host, call<DictGet>(host, catalog, "dovkFIXLEVEL")), kCosString);
  EXPECT_EQ(call<CosType>(host, call<DictGet>(host, catalog, "dovkNothing")), kCosNull);

  HostCosObj index = call<DictGet>(host, catalog, "dovkTessarinIndex");
  ASSERT_EQ(call<CosType>(host, index), kCosStream);
  // StreamLength must equal the 5026 stored bytes, and StreamDataPosition must be the file offset
  // where exactly those bytes begin, which the read-back at the end proves.
  std::int32_t length = call<StreamLength>(host, index);
  std::int32_t position = call<StreamDataPosition>(host, index);
  EXPECT_EQ(length, static_cast<std::int32_t>(book.size()));
  ASSERT_GT(position, 0);
  EXPECT_EQ(fileBytes(pdf.path, static_cast<std::size_t>(position), book.size()), book);
}

// The null of Cos selector 6 names no document: every Cos entry takes it as
// the null object, and it equals a null read from any document.
TEST(HostDocuments, TheNullObjectIsOneNullEverywhere) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-null"));
  ht::writePdf(pdf.path, {});
  ViewerHost host;
  HostAVDoc doc = host.openDocument(pdf.path);
  ASSERT_NE(doc, nullptr);
  auto [cosDoc, catalog] = cosDocAndCatalog(host, doc);
  // CosNullObject takes no document, yet it must compare equal to the null DictGet returns for an
  // absent key, in both argument orders.
  HostCosObj null = call<CosNullObject>(host);
  HostCosObj missing = call<DictGet>(host, catalog, "dovkNothing");
  EXPECT_EQ(call<CosType>(host, null), kCosNull);
  // The null object is direct and reports object id 0.
  EXPECT_EQ(call<CosIsIndirect>(host, null), 0);
  EXPECT_EQ(call<CosObjectId>(host, null), 0);
  EXPECT_EQ(call<CosEqual>(host, null, missing), 1);
  EXPECT_EQ(call<CosEqual>(host, missing, null), 1);
  // Neither the catalog nor the Cos document itself compares equal to the null object.
  EXPECT_EQ(call<CosEqual>(host, null, catalog), 0);
  EXPECT_EQ(call<CosEqual>(host, null, cosDoc), 0);
}

TEST(HostDocuments, IndexFoundThroughItsObjectIdAndReadThroughAStream) {
  const std::string book(9000, 'b');
  ht::TempFile pdf(ht::tempPdfPath("tavik-stream"));
  ht::writePdf(pdf.path, {2, "dovkTessarinIndex", book, "FIX 3.1"});
  ViewerHost host;
  HostAVDoc doc = host.openDocument(pdf.path);
  ASSERT_NE(doc, nullptr);
  auto [cosDoc, catalog] = cosDocAndCatalog(host, doc);
  HostCosObj value = call<DictGet>(host, catalog, "dovkTessarinIndex");
  // The index stream is an indirect object in the catalog, while the level string is stored there
  // directly.
  EXPECT_EQ(call<CosIsIndirect>(host, value), 1);
  EXPECT_EQ(call<CosIsIndirect>(host, call<DictGet>(host, catalog, "dovkFIXLEVEL")), 0);
  std::int32_t id = call<CosObjectId>(host, value);
  ASSERT_GT(id, 0);
  // Resolving the stream's id in cosDoc must give an object equal to the one DictGet returned, and
  // different from the catalog.
  HostCosObj stream = call<CosObjectById>(host, cosDoc, id);
  EXPECT_EQ(call<CosEqual>(host, stream, value), 1);
  EXPECT_EQ(call<CosEqual>(host, stream, catalog), 0);
  // The owning Cos document found from the stream must equal the one reached from the view.
  HostCosObj ofStream = call<CosDocOfObject>(host, stream);
  EXPECT_EQ(call<CosEqual>(host, ofStream, cosDoc), 1);

  HostStream in = call<OpenStream>(host, stream, 0);
  // 9010 bytes of room, 10 more than the stream holds, so ReadStream must return the 9000 it
  // really read rather than the size asked for.
  std::string read(book.size() + 10, '\0');
  EXPECT_EQ(call<ReadStream>(host, read.data(), 1, static_cast<std::int32_t>(read.size()), in),
            static_cast<std::int32_t>(book.size()));
  read.resize(book.size());
  EXPECT_EQ(read, book);
  // Once the stream is exhausted, a further read returns 0.
  EXPECT_EQ(call<ReadStream>(host, read.data(), 1, 1, in), 0);

  std::int32_t length = -1;
  // StringBytes returns a host-allocated copy and writes its length, 7 for "FIX 3.1", to the out
  // parameter; STREQ relies on it ending in a zero, and it is given back with HostFree.
  char* level = call<StringBytes>(host, call<DictGet>(host, catalog, "dovkFIXLEVEL"), &length);
  ASSERT_NE(level, nullptr);
  EXPECT_STREQ(level, "FIX 3.1");
  EXPECT_EQ(length, 7);
  call<HostFree>(host, static_cast<void*>(level));
  // NameText gives the name without its slash: /Type /Catalog gives "Catalog", also allocated by
  // the host and freed.
  char* type = call<NameText>(host, call<DictGet>(host, catalog, "Type"), 0);
  EXPECT_STREQ(type, "Catalog");
  call<HostFree>(host, static_cast<void*>(type));
}

TEST(HostDocuments, FilesGiveTheirPathNameAndUrl) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-paths"));
  ht::writePdf(pdf.path, {});
  // All four combinations of URL origin and the pathsAsText setting, each with a fresh host built
  // from that configuration.
  for (bool fromUrl : {false, true}) {
    for (bool pathsAsText : {true, false}) {
      tavik::host::HostConfig config = tavik::host::defaultConfig();
      config.pathsAsText = pathsAsText;
      ViewerHost host(config);
      const std::string url = "https://docs.example/manual.pdf?&dovk=ZARVOTavik";
      // The local file is always what is opened; the second argument only sets the URL the file
      // reports, and an empty one means none.
      HostAVDoc doc = host.openDocument(pdf.path, fromUrl ? url : "");
      ASSERT_NE(doc, nullptr);
      HostFile file = call<FileOfDocument>(host, call<DocumentOfView>(host, doc));
      HostPath path = call<PathOfFile>(host, file);
      ASSERT_NE(path, nullptr);
      // Starts as "?" so the check below sees that FileNameOfPath really wrote, an empty name for
      // a URL document.
      char name[256] = "?";
      call<FileNameOfPath>(host, call<DefaultFileSystem>(host), path, name, 256);
      EXPECT_EQ(std::string(name), fromUrl ? "" : std::filesystem::path(pdf.path).filename().string());
      char* u = call<UrlOfFile>(host, file);
      EXPECT_EQ(u != nullptr, fromUrl);
      if (u) {
        EXPECT_EQ(std::string(u), url);
      }
      // HostFree is called even when u is null, in the local case.
      call<HostFree>(host, static_cast<void*>(u));
      HostFileSys cString = call<FileSystemByName>(host, call<AtomFromString>(host, "CString"), 0);
      ASSERT_NE(cString, nullptr);
      HostText text = call<NewText>(host);
      // A document that came from a URL has no local path to give as text.
      EXPECT_EQ(call<PathAsText>(host, cString, path, text) == 0, pathsAsText && !fromUrl);
      // The text holds the path only where PathAsText succeeded; otherwise it must stay empty.
      EXPECT_EQ(std::string(call<StringOfText>(host, text, 0)), pathsAsText && !fromUrl ? pdf.path : "");
      // The path from PathOfFile counts as unreleased until ReleasePath, here called with a null
      // first argument.
      EXPECT_EQ(host.unreleasedPaths(), 1);
      call<ReleasePath>(host, nullptr, path);
      EXPECT_EQ(host.unreleasedPaths(), 0);
    }
  }
}

TEST(HostDocuments, NotificationsFollowTheDocumentLifeCycle) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-notify"));
  ht::writePdf(pdf.path, {});
  ViewerHost host;
  // Static because the callbacks are captureless lambdas turned into function pointers; clear()
  // drops entries left from an earlier run of this test.
  static std::vector<std::string> seen;
  seen.clear();
  HostAVDocDidOpenFn avOpened = [](HostAVDoc, std::int32_t error, void* data) {
    seen.push_back("av-open " + std::to_string(error) + " " + static_cast<const char*>(data));
  };
  HostPDDocDidOpenFn pdOpened = [](HostPDDoc, std::int32_t, void* data) {
    seen.push_back(std::string("pd-open ") + static_cast<const char*>(data));
  };
  HostAVDocWillCloseFn closing = [](HostAVDoc, void* data) {
    seen.push_back(std::string("closing ") + static_cast<const char*>(data));
  };
  // Static so the pointer handed to the host stays valid for as long as callbacks may use it.
  static char tag[] = "rec";
  call<RegisterNotification>(host, kNotifyAVDocDidOpen, 1u, reinterpret_cast<HostProc>(avOpened),
                             static_cast<void*>(tag));
  call<RegisterNotification>(host, kNotifyPDDocDidOpen, 1u, reinterpret_cast<HostProc>(pdOpened),
                             static_cast<void*>(tag));
  call<RegisterNotification>(host, kNotifyAVDocWillClose, 1u, reinterpret_cast<HostProc>(closing),
                             static_cast<void*>(tag));
  HostAVDoc doc = host.openDocument(pdf.path);
  host.closeDocument(doc);
  host.closeDocument(doc);  // a second close does nothing
  // PD open is seen before AV open, the AV callback gets error 0, and the repeated close adds no
  // second "closing" entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"pd-open rec", "av-open 0 rec", "closing rec"}));
}

}  // namespace

namespace {

// Relies on BookmarkTitle writing a zero-terminated title into the 512 bytes, which the
// short-buffer case below shows it does even when cutting.
std::string titleOf(const ViewerHost& host, HostBookmark b) {
  char title[512];
  call<BookmarkTitle>(host, b, title, 512);
  return title;
}

// The page an outline entry leads to, as a plug-in finds it: its
// destination array directly or through the named destinations.
std::int32_t pageOf(const ViewerHost& host, HostBookmark b) {
  HostCosObj dict = call<CosObjOfBookmark>(host, b);
  HostCosObj dest = call<DictGet>(host, dict, "Dest");
  // A string destination is a key into the catalog's /Names /Dests name tree; anything else is
  // taken as the destination array itself.
  if (call<CosType>(host, dest) == kCosString) {
    std::int32_t length = 0;
    char* key = call<StringBytes>(host, dest, &length);
    HostCosObj catalog = call<CatalogOfCosDoc>(host, call<CosDocOfObject>(host, dict));
    HostCosObj dests = call<DictGet>(host, call<DictGet>(host, catalog, "Names"), "Dests");
    HostCosObj found{};
    HostBool ok = call<NameTreeLookup>(host, call<NameTreeOf>(host, dests), static_cast<const char*>(key),
                                       length, &found);
    // The key copy is freed before the result is tested, so both paths give it back.
    call<HostFree>(host, static_cast<void*>(key));
    // -2 marks a name missing from the tree, unlike any page index, since pages here count from 0.
    if (!ok) return -2;
    dest = found;
  }
  // Element 0 of a destination array is the page object, turned into its 0-based page number.
  return call<PageNumberOfPageObject>(host, call<ArrayElement>(host, dest, 0));
}

TEST(HostOutline, WalksTheBookmarksAndTheirDestinations) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-outline"));
  ht::PdfSpec spec;
  spec.pages = 4;
  // As the checks below show, the second field is the nesting level and the third the page index.
  spec.outline = {{"Introduction", 1, 0, ""},
                  {"Setup", 2, 1, "setup"},
                  {"Caf\xc3\xa9 notes \xe2\x80\x94 \xc2\xbd\xe2\x86\x92", 2, 2, ""},
                  {"Reference", 1, 3, "ref"}};
  ht::writePdf(pdf.path, spec);
  ViewerHost host;
  HostAVDoc doc = host.openDocument(pdf.path);
  ASSERT_NE(doc, nullptr);
  HostBookmark root = call<OutlineRoot>(host, call<DocumentOfView>(host, doc));
  ASSERT_EQ(call<BookmarkIsValid>(host, root), 1);
  // The root has no parent, so asking for one gives an invalid bookmark.
  EXPECT_EQ(call<BookmarkIsValid>(host, call<ParentBookmark>(host, root)), 0);

  HostBookmark intro = call<FirstChildBookmark>(host, root);
  EXPECT_EQ(titleOf(host, intro), "Introduction");
  HostBookmark reference = call<NextSiblingBookmark>(host, intro);
  EXPECT_EQ(titleOf(host, reference), "Reference");
  // Reference is the last top-level entry and has no children.
  EXPECT_EQ(call<BookmarkIsValid>(host, call<NextSiblingBookmark>(host, reference)), 0);
  EXPECT_EQ(call<BookmarkIsValid>(host, call<FirstChildBookmark>(host, reference)), 0);

  HostBookmark setup = call<ChildBookmarkByTitle>(host, intro, "Setup", 5, 1);
  ASSERT_EQ(call<BookmarkIsValid>(host, setup), 1);
  EXPECT_EQ(titleOf(host, call<ParentBookmark>(host, setup)), "Introduction");
  // "Setu" with length 4 does not match "Setup", so the whole title must match.
  EXPECT_EQ(call<BookmarkIsValid>(host, call<ChildBookmarkByTitle>(host, intro, "Setu", 4, 1)), 0);
  // From root the same lookup does not reach Setup, a grandchild of root.
  EXPECT_EQ(call<BookmarkIsValid>(host, call<ChildBookmarkByTitle>(host, root, "Setup", 5, 1)), 0);
  // Titles come and are looked up in PDFDocEncoding (e acute is 0xE9 there,
  // the em dash 0x84), whatever the file stores; a character PDFDocEncoding
  // lacks comes as '?'.
  HostBookmark cafe = call<NextSiblingBookmark>(host, setup);
  EXPECT_EQ(titleOf(host, cafe), "Caf\xe9 notes \x84 \xbd?");
  // 15 is the byte count of the PDFDocEncoding title: "Caf" and 0xE9 are 4, " notes " brings 11,
  // then 0x84, a space, 0xBD and '?' make 15.
  HostBookmark byTitle = call<ChildBookmarkByTitle>(host, intro, "Caf\xe9 notes \x84 \xbd?", 15, 1);
  EXPECT_EQ(titleOf(host, byTitle), titleOf(host, cafe));
  EXPECT_EQ(call<BookmarkIsValid>(host, call<ChildBookmarkByTitle>(host, intro, "Caf\xc3\xa9 notes", 11, 1)),
            0);

  EXPECT_EQ(pageOf(host, intro), 0);
  EXPECT_EQ(pageOf(host, setup), 1);
  EXPECT_EQ(pageOf(host, cafe), 2);
  EXPECT_EQ(pageOf(host, reference), 3);

  // A short buffer gets the title cut, with its zero.
  char small[4];
  // With room for 4 bytes, 3 title bytes are written plus the zero, and the 3 is returned.
  EXPECT_EQ(call<BookmarkTitle>(host, reference, small, 4), 3);
  EXPECT_STREQ(small, "Ref");
}

TEST(HostOutline, DocumentWithoutOutlineHasNoRoot) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-no-outline"));
  ht::writePdf(pdf.path, {});
  ViewerHost host;
  HostAVDoc doc = host.openDocument(pdf.path);
  ASSERT_NE(doc, nullptr);
  HostBookmark root = call<OutlineRoot>(host, call<DocumentOfView>(host, doc));
  EXPECT_EQ(call<BookmarkIsValid>(host, root), 0);
  // Asking an invalid bookmark for its first child again gives an invalid bookmark rather than
  // failing.
  EXPECT_EQ(call<BookmarkIsValid>(host, call<FirstChildBookmark>(host, root)), 0);
}

}  // namespace

namespace {

TEST(HostDocuments, InfoTextFillsAtMostTheBufferSize) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-info"));
  ht::PdfSpec spec;
  spec.title = "Field Manual";
  ht::writePdf(pdf.path, spec);
  ViewerHost host;
  HostPDDoc doc = call<DocumentOfView>(host, host.openDocument(pdf.path));
  ASSERT_NE(doc, nullptr);
  char title[257] = {};
  // "Field Manual" is 12 bytes, which fit in 256 with a terminating zero.
  EXPECT_EQ(call<DocumentInfoText>(host, doc, "Title", title, 256), 12);
  EXPECT_STREQ(title, "Field Manual");
  char none[8] = "xxxxxxx";
  // A key the Info dictionary lacks returns 0 and overwrites the buffer's start with a zero,
  // making it empty.
  EXPECT_EQ(call<DocumentInfoText>(host, doc, "identifier", none, 7), 0);
  EXPECT_STREQ(none, "");
  // Exactly as many bytes as there is room for, and no zero after them.
  char cut[6] = {'?', '?', '?', '?', '?', '!'};
  // A buffer size of 5 gets exactly "Field" with no zero, so cut[5] keeps its '!'.
  EXPECT_EQ(call<DocumentInfoText>(host, doc, "Title", cut, 5), 5);
  EXPECT_EQ(std::string(cut, 6), "Field!");
}

}  // namespace
