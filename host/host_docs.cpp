// Documents: real PDF files read through qpdf; PD documents, view documents
// with their windows, and the Cos object layer.
//
// A Cos object handed to a plug-in is two words: the document's number and
// the object's number in that document's list of handed-out objects (0 the
// null object, 0xFFFFFFFF the Cos document itself).
#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "host_objects.h"
#include "native_windows.h"

namespace tavik::host {

// Host entry points that plug-ins call for views and their windows, PD documents, Cos objects
// backed by qpdf, outline bookmarks, name trees, and file-system paths, plus the ViewerHost
// methods that open and close documents. Every entry starts with enter<...>, which yields the
// host. installDocumentEntries binds each entry to its table slot. Cos objects pass through
// handOut, which appends each non-null qpdf handle to the document's objects list, and objectOf,
// which maps the words back to that handle. openDocument assigns the document slots that docOfCos
// searches. closeDocument drops the qpdf document and the hand-out list, but keeps the records so
// old handles still resolve to an error rather than freed memory.
constexpr std::uint32_t kCosDocWord = 0xFFFFFFFF;
// Error codes: the bad-object and bad-stream codes are raised through host.raise, and the
// no-such-folder code is returned from the special-path entries.
constexpr std::int32_t kErrorBadCosObject = 0x40000002;
constexpr std::int32_t kErrorNoSuchFolder = 0x40000003;
constexpr std::int32_t kErrorBadStream = 0x40000004;

// Searches pdDocs for the slot in word 0. A document closed by closeDocument keeps its record but
// has pdf reset, so its objects count as belonging to no open document. Slots start at 1, so word
// 0 of 0 never matches.
HostPDDocRec* docOfCos(ViewerHost& host, HostCosObj obj) {
  for (const auto& d : host.impl().pdDocs) {
    if (d->slot == obj.word0 && d->pdf) return d.get();
  }
  host.raise(kErrorBadCosObject, "Cos object of no open document");
}

// The qpdf object behind a Cos object. Word 1 == 0 is the null object,
// whatever document word 0 names (the null of Cos selector 6 names none).
QPDFObjectHandle objectOf(ViewerHost& host, HostCosObj obj) {
  if (obj.word1 == 0) return QPDFObjectHandle::newNull();
  HostPDDocRec* d = docOfCos(host, obj);
  // Word 1 is a 1-based index into the hand-out list, so {slot, 2} is objects[1]. After
  // closeDocument clears the list, every non-null number is out of range. The Cos document word is
  // excluded because it has no entry in the list.
  if (obj.word1 == kCosDocWord || obj.word1 > d->objects.size()) {
    host.raise(kErrorBadCosObject, "not a Cos object of this document");
  }
  return d->objects[obj.word1 - 1];
}

// Every non-null hand-out appends, even for an object already handed out, so one object can carry
// several numbers. The list only grows until the document is closed. This is why onCosEqual
// compares object and generation numbers rather than words.
HostCosObj handOut(HostPDDocRec* d, QPDFObjectHandle h) {
  if (h.isNull()) return {d->slot, 0};
  d->objects.push_back(h);
  return {d->slot, static_cast<std::uint32_t>(d->objects.size())};
}

namespace {

// Byte position of a stream's data in the file: just after the end of line
// that follows the "stream" keyword of the object's definition.
std::int32_t streamDataPosition(HostPDDocRec* d, QPDFObjectHandle stream) {
  // In the xref table, type 1 is an entry with a byte offset in the file. Objects inside object
  // streams (type 2) or absent from the table get -1.
  auto xref = d->pdf->getXRefTable();
  auto entry = xref.find(stream.getObjGen());
  if (entry == xref.end() || entry->second.getType() != 1) return -1;  // not stored directly in the file
  // The file is reopened from its path, so the offset is read against the bytes on disk.
  auto input = std::make_shared<FileInputSource>(d->path.c_str());
  input->seek(entry->second.getOffset(), SEEK_SET);
  QPDFTokenizer tokenizer;
  // Dictionary depth keeps "stream" and "endobj" from counting unless they are at the top level of
  // the object definition.
  int depth = 0;
  // The token cap bounds the scan when a malformed object never reaches "stream" or "endobj".
  for (int tokens = 0; tokens < 100000; ++tokens) {
    QPDFTokenizer::Token t = tokenizer.readToken(input, d->path, true);
    switch (t.getType()) {
      case QPDFTokenizer::tt_bad:
      case QPDFTokenizer::tt_eof: return -1;
      case QPDFTokenizer::tt_dict_open: ++depth; break;
      case QPDFTokenizer::tt_dict_close: --depth; break;
      case QPDFTokenizer::tt_word:
        if (depth == 0 && t.getValue() == "stream") {
          char c = 0;
          // Accepts CR LF or LF after the keyword; a lone CR is also accepted, and the byte after
          // it is pushed back. For "stream\r\n" the position is after the LF, and for "stream\rX"
          // it is at X. Any other byte, or a failed read (c stays 0), gives -1.
          if (input->read(&c, 1) == 1 && c == '\r') {
            if (input->read(&c, 1) == 1 && c != '\n') input->unreadCh(c);
          } else if (c != '\n') {
            return -1;
          }
          qpdf_offset_t pos = input->tell();
          // The entry returns a 32-bit value, so a position past INT32_MAX is reported as -1.
          return pos <= INT32_MAX ? static_cast<std::int32_t>(pos) : -1;
        }
        // Reaching the object's end without a "stream" keyword means there is no stream data to
        // locate.
        if (depth == 0 && t.getValue() == "endobj") return -1;
        break;
      default: break;
    }
  }
  return -1;
}

// --- AcroView: documents and windows ---------------------------------------------------
HostPDDoc onDocumentOfView(HostAVDoc doc) {
  enter<hostentry::DocumentOfView>();
  // Every view and window lookup here tolerates a null handle and returns null.
  return doc ? doc->pdDoc : nullptr;
}
HostWindow onWindowOfView(HostAVDoc doc) {
  enter<hostentry::WindowOfView>();
  return doc ? &doc->window : nullptr;
}
void* onNativeHandleOfWindow(HostWindow window) {
  enter<hostentry::NativeHandleOfWindow>();
  if (!window) return nullptr;
  // A window made around a plug-in's native window gives that window back. A view's window gives
  // its native window, or, when it has none (as after closeDocument), the address of its own
  // nativeTag, so the result is still non-null and unique per window.
  if (window->around) return window->around;
  return window->native ? window->native : &window->nativeTag;
}
HostAVDoc onViewOfDocument(HostPDDoc doc) {
  enter<hostentry::ViewOfDocument>();
  return doc ? doc->view : nullptr;
}
// Only kind and the native pointer are used. The record is owned by the host's windows list and
// outlives onDestroyWindow.
HostWindow onWindowAroundNative(std::int32_t kind, std::int32_t, std::int32_t, std::uint32_t, void* native) {
  ViewerHost& host = enter<hostentry::WindowAroundNative>();
  if (!native) host.raise(kErrorBadCosObject, "no native window to put a host window around");
  host.impl().windows.push_back(std::make_unique<HostWindowRec>());
  HostWindow window = host.impl().windows.back().get();
  window->around = native;
  window->title = "plug-in window of kind " + std::to_string(kind);
  return window;
}
void onDestroyWindow(HostWindow window) {
  ViewerHost& host = enter<hostentry::DestroyWindow>();
  if (!window) return;
  if (window->destroyed) host.note("host: a host window destroyed twice");
  // Destroying only marks the record, so the handle stays usable. A repeated destroy is noted, not
  // raised. liveHostWindows counts the records not yet marked.
  window->destroyed = true;
}
void onWindowFrame(HostWindow window, std::int32_t* rect) {
  enter<hostentry::WindowFrame>();
  if (!rect) return;
  // Copies the four frame values set in openDocument; a null window yields four zeros.
  for (int i = 0; i < 4; ++i) rect[i] = window ? window->frame[i] : 0;
}
HostBool onNewWindowHook(HostWindow window) {
  enter<hostentry::NewWindowHook>();
  return window ? 1 : 0;
}

// --- PDModel ----------------------------------------------------------------------------
HostCosObj onCosDocOfDocument(HostPDDoc doc) {
  ViewerHost& host = enter<hostentry::CosDocOfDocument>();
  if (!doc || !doc->pdf) host.raise(kErrorBadCosObject, "no PD document");
  // The Cos document is not stored in the hand-out list; it is just the slot paired with the
  // reserved word.
  return {doc->slot, kCosDocWord};
}
std::int32_t onPageCount(HostPDDoc doc) {
  ViewerHost& host = enter<hostentry::PageCount>();
  if (!doc || !doc->pdf) host.raise(kErrorBadCosObject, "no PD document");
  // The count comes from qpdf's full page list, which openDocument already built once.
  return static_cast<std::int32_t>(doc->pdf->getAllPages().size());
}

// --- Cos -----------------------------------------------------------------------------------
std::int32_t onCosType(HostCosObj obj) {
  ViewerHost& host = enter<hostentry::CosType>();
  // Tested before objectOf, which raises for the Cos document word.
  if (obj.word1 == kCosDocWord) return kCosDoc;
  QPDFObjectHandle h = objectOf(host, obj);
  if (h.isInteger()) return kCosInteger;
  if (h.isReal()) return kCosReal;
  if (h.isBool()) return kCosBoolean;
  if (h.isName()) return kCosName;
  if (h.isString()) return kCosString;
  if (h.isDictionary()) return kCosDict;
  if (h.isArray()) return kCosArray;
  if (h.isStream()) return kCosStream;
  // Any qpdf type not matched above, not only a real null, reports as null.
  return kCosNull;
}
HostCosObj onCosNullObject() {
  enter<hostentry::CosNullObject>();
  // Word 0 of 0 names no document; objectOf answers null for it without a lookup, but docOfCos
  // raises for it.
  return {0, 0};
}
std::int32_t onStreamLength(HostCosObj obj) {
  ViewerHost& host = enter<hostentry::StreamLength>();
  QPDFObjectHandle h = objectOf(host, obj);
  if (!h.isStream()) host.raise(kErrorBadCosObject, "not a stream");
  // The value is the /Length written in the stream dictionary, which is the size of the encoded
  // data. A missing, non-integer, negative or over-32-bit value raises.
  QPDFObjectHandle length = h.getDict().getKey("/Length");
  if (!length.isInteger() || length.getIntValue() < 0 || length.getIntValue() > INT32_MAX) {
    host.raise(kErrorBadCosObject, "stream without a valid length");
  }
  return static_cast<std::int32_t>(length.getIntValue());
}
std::int32_t onStreamDataPosition(HostCosObj obj) {
  ViewerHost& host = enter<hostentry::StreamDataPosition>();
  QPDFObjectHandle h = objectOf(host, obj);
  if (!h.isStream()) host.raise(kErrorBadCosObject, "not a stream");
  // Returns -1 when the data cannot be located in the file; see streamDataPosition.
  return streamDataPosition(docOfCos(host, obj), h);
}
HostCosObj onCatalogOfCosDoc(HostCosObj cosDoc) {
  ViewerHost& host = enter<hostentry::CatalogOfCosDoc>();
  HostPDDocRec* d = docOfCos(host, cosDoc);
  // docOfCos runs first, so an unknown slot raises as no open document before the word check. The
  // catalog gets a new number on each call.
  if (cosDoc.word1 != kCosDocWord) host.raise(kErrorBadCosObject, "not a Cos document");
  return handOut(d, d->pdf->getRoot());
}
HostCosObj onDictGet(HostCosObj dict, const char* key) {
  ViewerHost& host = enter<hostentry::DictGet>();
  QPDFObjectHandle h = objectOf(host, dict);
  // A stream is read through its dictionary, so stream keys such as /Length are reachable. The key
  // is given without its slash; a missing key hands out as {slot, 0}.
  if (h.isStream()) h = h.getDict();
  if (!h.isDictionary()) host.raise(kErrorBadCosObject, "not a dictionary");
  return handOut(docOfCos(host, dict), h.getKey("/" + textOf(key)));
}
HostBool onDictHasKey(HostCosObj dict, const char* key) {
  ViewerHost& host = enter<hostentry::DictHasKey>();
  QPDFObjectHandle h = objectOf(host, dict);
  if (h.isStream()) h = h.getDict();
  if (!h.isDictionary()) host.raise(kErrorBadCosObject, "not a dictionary");
  return h.hasKey("/" + textOf(key)) ? 1 : 0;
}

// Equal when the words match, when both are null in any documents, or when both resolve in the
// same document to the same indirect object. For example, the catalog handed out as {1, 3} and
// again as {1, 5} compares equal. Two hand-outs of one direct object do not, since direct objects
// have no object number.
HostBool onCosEqual(HostCosObj a, HostCosObj b) {
  ViewerHost& host = enter<hostentry::CosEqual>();
  if (a.word0 == b.word0 && a.word1 == b.word1) return 1;
  // A Cos document equals only its own identical words.
  if (a.word1 == kCosDocWord || b.word1 == kCosDocWord) return 0;
  QPDFObjectHandle x = objectOf(host, a), y = objectOf(host, b);
  if (x.isNull() && y.isNull()) return 1;  // every null is the same null
  if (a.word0 != b.word0) return 0;
  return x.isIndirect() && y.isIndirect() && x.getObjGen() == y.getObjGen() ? 1 : 0;
}
HostBool onCosIsIndirect(HostCosObj obj) {
  ViewerHost& host = enter<hostentry::CosIsIndirect>();
  if (obj.word1 == kCosDocWord) return 0;
  return objectOf(host, obj).isIndirect() ? 1 : 0;
}
// Works for any object of an open document, including its null, but raises for {0, 0}, whose word
// 0 names no slot.
HostCosObj onCosDocOfObject(HostCosObj obj) {
  ViewerHost& host = enter<hostentry::CosDocOfObject>();
  return {docOfCos(host, obj)->slot, kCosDocWord};
}
HostCosObj onArrayElement(HostCosObj array, std::int32_t index) {
  ViewerHost& host = enter<hostentry::ArrayElement>();
  QPDFObjectHandle h = objectOf(host, array);
  if (!h.isArray()) host.raise(kErrorBadCosObject, "not an array");
  // An index out of range gives the null object of the same document rather than raising.
  if (index < 0 || index >= h.getArrayNItems()) return {array.word0, 0};
  return handOut(docOfCos(host, array), h.getArrayItem(index));
}
// kCosOpenDecoded applies every filter qpdf can decode; any other flags value gives the raw stream
// bytes. A read failure raises the bad-stream code.
HostStream onOpenStream(HostCosObj stream, std::int32_t flags) {
  ViewerHost& host = enter<hostentry::OpenStream>();
  QPDFObjectHandle h = objectOf(host, stream);
  if (!h.isStream()) host.raise(kErrorBadCosObject, "not a stream");
  std::shared_ptr<Buffer> data;
  try {
    data = flags == kCosOpenDecoded ? h.getStreamData(qpdf_dl_all) : h.getRawStreamData();
  } catch (const std::exception& e) {
    host.raise(kErrorBadStream, std::string("cannot read the stream: ") + e.what());
  }
  // The bytes are copied into a stream record owned by the host, which onReadStream consumes from
  // its position onward.
  host.impl().streams.push_back(std::make_unique<HostStreamRec>());
  host.impl().streams.back()->data.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  return host.impl().streams.back().get();
}
HostBool onCosDocIsEncrypted(HostCosObj cosDoc) {
  ViewerHost& host = enter<hostentry::CosDocIsEncrypted>();
  // docOfCos guarantees pdf is loaded. Any object of the document is accepted here, not only the
  // Cos document word.
  return docOfCos(host, cosDoc)->pdf->isEncrypted() ? 1 : 0;
}
std::int32_t onCosObjectId(HostCosObj obj) {
  ViewerHost& host = enter<hostentry::CosObjectId>();
  if (obj.word1 == kCosDocWord) return 0;
  // A direct object has object id 0 in qpdf, the same as the Cos document.
  return objectOf(host, obj).getObjectID();
}
HostCosObj onCosObjectById(HostCosObj cosDoc, std::int32_t id) {
  ViewerHost& host = enter<hostentry::CosObjectById>();
  HostPDDocRec* d = docOfCos(host, cosDoc);
  if (cosDoc.word1 != kCosDocWord) host.raise(kErrorBadCosObject, "not a Cos document");
  // The generation is always taken as 0; ids of 0 or below give the document's null.
  if (id <= 0) return {d->slot, 0};
  return handOut(d, d->pdf->getObjectByID(id, 0));
}
// Appends a terminator so the result works as a C string. onStringBytes reports the length
// separately because string bytes may themselves contain NULs.
char* hostCopy(const std::string& bytes) {
  char* copy = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!copy) ViewerHost::current().raise(kErrorBadCosObject, "out of host memory");
  std::memcpy(copy, bytes.data(), bytes.size());
  copy[bytes.size()] = '\0';
  return copy;
}
char* onStringBytes(HostCosObj string, std::int32_t* outLength) {
  ViewerHost& host = enter<hostentry::StringBytes>();
  QPDFObjectHandle h = objectOf(host, string);
  if (!h.isString()) host.raise(kErrorBadCosObject, "not a string");
  std::string bytes = h.getStringValue();
  if (outLength) *outLength = static_cast<std::int32_t>(bytes.size());
  return hostCopy(bytes);
}
char* onNameText(HostCosObj name, std::int32_t) {
  ViewerHost& host = enter<hostentry::NameText>();
  QPDFObjectHandle h = objectOf(host, name);
  if (!h.isName()) host.raise(kErrorBadCosObject, "not a name");
  // Drops the leading slash qpdf keeps, so "/Type" comes back as "Type". The second argument is
  // ignored.
  return hostCopy(h.getName().substr(1));
}

std::int32_t onDocumentInfoText(HostPDDoc doc, const char* key, char* buffer, std::int32_t size) {
  ViewerHost& host = enter<hostentry::DocumentInfoText>();
  if (!doc || !doc->pdf) host.raise(kErrorBadCosObject, "no PD document");
  if (!key || !buffer || size <= 0) return 0;
  QPDFObjectHandle info = doc->pdf->getTrailer().getKey("/Info");
  QPDFObjectHandle value =
      info.isDictionary() ? info.getKey("/" + std::string(key)) : QPDFObjectHandle::newNull();
  std::string text = value.isString() ? value.getUTF8Value() : std::string();
  // At most size bytes are copied, and the terminator is written only if room remains. With size
  // 5, "Hello" fills the buffer with no terminator, and "Hi" gets one at index 2. A missing /Info
  // or a non-string value copies nothing and writes '\0' at index 0.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size));
  std::memcpy(buffer, text.data(), n);
  if (n < static_cast<std::size_t>(size)) buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

// --- Outline and name trees ---------------------------------------------------------------
// A bookmark is the Cos object of its outline dictionary; {0, 0} is none.
HostBookmark bookmarkOf(HostCosObj obj) { return {obj.word0, obj.word1}; }
HostBookmark noBookmark() { return {0, 0}; }

// The outline dictionary behind a bookmark, or a null object for none.
QPDFObjectHandle outlineDict(ViewerHost& host, HostBookmark b) {
  // Zero words and the Cos document word mean no bookmark without raising. An unknown slot or
  // out-of-range index still raises inside objectOf, and a non-dictionary object counts as no
  // bookmark.
  if (b.word0 == 0 || b.word1 == 0 || b.word1 == kCosDocWord) return QPDFObjectHandle::newNull();
  QPDFObjectHandle h = objectOf(host, {b.word0, b.word1});
  return h.isDictionary() ? h : QPDFObjectHandle::newNull();
}

// Key is a full name such as "/Next". A target that is not a dictionary, including a missing key,
// means none. Each step hands out a new number, so a bookmark reached twice has different words.
HostBookmark related(ViewerHost& host, HostBookmark b, const char* key) {
  QPDFObjectHandle d = outlineDict(host, b);
  if (d.isNull()) return noBookmark();
  QPDFObjectHandle next = d.getKey(key);
  if (!next.isDictionary()) return noBookmark();
  return bookmarkOf(handOut(docOfCos(host, {b.word0, b.word1}), next));
}

// Titles are given and compared in PDFDocEncoding, whatever their encoding
// in the file; a character PDFDocEncoding lacks becomes '?'.
std::string titleOf(QPDFObjectHandle d) {
  QPDFObjectHandle t = d.getKey("/Title");
  // A missing or non-string /Title reads as an empty title.
  if (!t.isString()) return std::string();
  std::string pdfDoc;
  QUtil::utf8_to_pdf_doc(t.getUTF8Value(), pdfDoc, '?');
  return pdfDoc;
}

HostBookmark onOutlineRoot(HostPDDoc doc) {
  ViewerHost& host = enter<hostentry::OutlineRoot>();
  if (!doc || !doc->pdf) host.raise(kErrorBadCosObject, "no PD document");
  QPDFObjectHandle outlines = doc->pdf->getRoot().getKey("/Outlines");
  if (!outlines.isDictionary()) return noBookmark();
  // The /Outlines dictionary of the catalog serves as the root bookmark; a document without one
  // has none.
  return bookmarkOf(handOut(doc, outlines));
}
HostBool onBookmarkIsValid(HostBookmark b) {
  ViewerHost& host = enter<hostentry::BookmarkIsValid>();
  return outlineDict(host, b).isNull() ? 0 : 1;
}
HostBookmark onParentBookmark(HostBookmark b) {
  ViewerHost& host = enter<hostentry::ParentBookmark>();
  return related(host, b, "/Parent");
}
HostBookmark onFirstChildBookmark(HostBookmark b) {
  ViewerHost& host = enter<hostentry::FirstChildBookmark>();
  return related(host, b, "/First");
}
HostBookmark onNextSiblingBookmark(HostBookmark b) {
  ViewerHost& host = enter<hostentry::NextSiblingBookmark>();
  return related(host, b, "/Next");
}
HostBookmark onChildBookmarkByTitle(HostBookmark parent, const char* title, std::int32_t length,
                                    std::int32_t) {
  ViewerHost& host = enter<hostentry::ChildBookmarkByTitle>();
  // length bytes are taken from title exactly, so embedded NULs count. The fourth argument is
  // ignored. The match is byte-for-byte against the PDFDocEncoding title from titleOf.
  if (!title || length < 0) return noBookmark();
  std::string wanted(title, static_cast<std::size_t>(length));
  QPDFObjectHandle d = outlineDict(host, parent);
  if (d.isNull()) return noBookmark();
  std::set<QPDFObjGen> seen;  // an outline that loops ends the walk
  for (QPDFObjectHandle child = d.getKey("/First"); child.isDictionary(); child = child.getKey("/Next")) {
    // Only indirect children have an object and generation to record in seen.
    if (child.isIndirect() && !seen.insert(child.getObjGen()).second) break;
    if (titleOf(child) == wanted)
      return bookmarkOf(handOut(docOfCos(host, {parent.word0, parent.word1}), child));
  }
  return noBookmark();
}
std::int32_t onBookmarkTitle(HostBookmark b, char* buffer, std::int32_t size) {
  ViewerHost& host = enter<hostentry::BookmarkTitle>();
  QPDFObjectHandle d = outlineDict(host, b);
  if (!buffer || size <= 0) return 0;
  std::string title = d.isNull() ? std::string() : titleOf(d);
  // One byte is always kept for the terminator, unlike onDocumentInfoText: with size 5, "Hello"
  // comes back as "Hell" and 4. An invalid bookmark gives an empty string.
  std::size_t n = std::min(title.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, title.data(), n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}
HostCosObj onCosObjOfBookmark(HostBookmark b) {
  ViewerHost& host = enter<hostentry::CosObjOfBookmark>();
  if (outlineDict(host, b).isNull()) return {0, 0};
  // The bookmark's own words come back unchanged, so no new hand-out is made.
  return {b.word0, b.word1};
}
// Returns the 0-based index in qpdf's page list, matched by object and generation. A direct object
// or a non-page gives -1.
std::int32_t onPageNumberOfPageObject(HostCosObj page) {
  ViewerHost& host = enter<hostentry::PageNumberOfPageObject>();
  QPDFObjectHandle h = objectOf(host, page);
  if (!h.isIndirect()) return -1;
  const auto& pages = docOfCos(host, page)->pdf->getAllPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].getObjGen() == h.getObjGen()) return static_cast<std::int32_t>(i);
  }
  return -1;
}
HostNameTree onNameTreeOf(HostCosObj tree) {
  ViewerHost& host = enter<hostentry::NameTreeOf>();
  if (!objectOf(host, tree).isDictionary()) host.raise(kErrorBadCosObject, "a name tree is a dictionary");
  // The tree handle reuses the Cos words. Only here is the object checked to be a dictionary; each
  // lookup resolves it again.
  return {tree.word0, tree.word1};
}
HostBool onNameTreeLookup(HostNameTree tree, const char* key, std::int32_t length, HostCosObj* value) {
  ViewerHost& host = enter<hostentry::NameTreeLookup>();
  if (!key || length < 0) return 0;
  HostPDDocRec* d = docOfCos(host, {tree.word0, tree.word1});
  // A helper is built on every lookup, so nothing is cached between calls.
  QPDFNameTreeObjectHelper helper(objectOf(host, {tree.word0, tree.word1}), *d->pdf);
  QPDFObjectHandle found;
  // The key is length bytes, not a C string. value may be null when only presence is wanted.
  if (!helper.findObject(std::string(key, static_cast<std::size_t>(length)), found)) return 0;
  if (value) *value = handOut(d, found);
  return 1;
}

// --- Files and paths --------------------------------------------------------------------
HostFile onFileOfDocument(HostPDDoc doc) {
  ViewerHost& host = enter<hostentry::FileOfDocument>();
  if (!doc) host.raise(kErrorBadCosObject, "no PD document");
  // The file record is embedded in the document, and its doc pointer is set by openDocument.
  return &doc->file;
}
// A new path starts with one handle and stays owned by the host. onReleasePath decrements the
// count, and unreleasedPaths sums what remains.
HostPath newPath(ViewerHost& host, const std::string& path, bool fromUrl = false) {
  host.impl().paths.push_back(std::make_unique<HostPathRec>());
  HostPath p = host.impl().paths.back().get();
  p->path = path;
  p->fromUrl = fromUrl;
  p->handles = 1;
  return p;
}

// A new name nobody can guess, for the temporary-path procedure.
std::string randomName() {
  std::random_device random;
  char name[32];
  // Two 32-bit draws as eight hex digits each give a 16-character name, well within the buffer.
  std::snprintf(name, sizeof name, "%08x%08x", random(), random());
  return name;
}

// The temporary-path procedure of both file systems: a new name in the
// temporary folder, next to nothing that exists.
HostPath onTempPath(HostPath sibling) {
  // A configured tempPath is returned as given on every call. Otherwise the name is built in the
  // temp folder, for example sibling "/docs/report.pdf" gives "<temp>/tavik-report-<16 hex
  // digits>.tmp". If the temp folder cannot be found, "/tmp" is used. An empty configured path
  // yields null.
  ViewerHost& host = ViewerHost::current();
  std::string proposed;
  if (host.config().tempPath) {
    proposed = *host.config().tempPath;
  } else {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string stem = sibling ? std::filesystem::path(sibling->path).stem().string() : "copy";
    proposed = (folder / ("tavik-" + stem + "-" + randomName() + ".tmp")).string();
  }
  if (proposed.empty()) return nullptr;
  return newPath(host, proposed);
}

HostFileSys fileSystem(HostFileSysRec& fs) {
  // Both file systems share this one temporary-path procedure; it is installed on every lookup,
  // before the record is handed out.
  fs.procs.tempPath = &onTempPath;
  return &fs;
}

HostFileSys onDefaultFileSystem() {
  return fileSystem(enter<hostentry::DefaultFileSystem>().impl().defaultFileSys);
}
HostFileSys onFileSystemByName(HostAtom name, std::int32_t) {
  ViewerHost& host = enter<hostentry::FileSystemByName>();
  std::string text = host.atomText(name);
  // Only "CString" and "default" name a file system; any other name gives null. The second
  // argument is ignored.
  if (text == "CString") return fileSystem(host.impl().cStringFileSys);
  return text == "default" ? fileSystem(host.impl().defaultFileSys) : nullptr;
}
HostPath onPathOfFile(HostFile file) {
  ViewerHost& host = enter<hostentry::PathOfFile>();
  if (!file || !file->doc) return nullptr;
  // The path is marked as from a URL when the document was opened with one, which hides it from
  // onFileNameOfPath and onPathAsText.
  return newPath(host, file->doc->path, !file->doc->url.empty());
}

// $VAR when it holds an absolute path, else $HOME/fallback; empty without
// either.
std::string xdgHome(const char* var, const char* fallback) {
  // A relative value of the variable is ignored. For example, with XDG_CONFIG_HOME unset and
  // HOME=/home/u, the result is "/home/u/.config".
  const char* value = std::getenv(var);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return home && home[0] ? std::string(home) + "/" + fallback : std::string();
}

std::map<std::pair<int, int>, std::string> specialFolders(const ViewerHost& host) {
  // A configured map replaces the defaults entirely. The defaults are category 0 with folders 0, 1
  // and 2 for data, config and cache, each with a tavik-viewer subfolder. For example, {0, 1} maps
  // to $XDG_CONFIG_HOME/tavik-viewer.
  if (host.config().specialFolders) return *host.config().specialFolders;
  std::map<std::pair<int, int>, std::string> folders;
  const std::pair<const char*, const char*> homes[] = {
      {"XDG_DATA_HOME", ".local/share"}, {"XDG_CONFIG_HOME", ".config"}, {"XDG_CACHE_HOME", ".cache"}};
  for (int j = 0; j < 3; ++j) {
    std::string home = xdgHome(homes[j].first, homes[j].second);
    if (!home.empty()) folders[{0, j}] = home + "/tavik-viewer";
  }
  return folders;
}

std::int32_t onSpecialFolderPath(std::int32_t category, std::int32_t folder, HostBool, HostFileSys* fileSys,
                                 HostPath* outPath) {
  ViewerHost& host = enter<hostentry::SpecialFolderPath>();
  auto folders = specialFolders(host);
  auto found = folders.find({category, folder});
  // The boolean argument is ignored and no folder is created. fileSys is optional, but outPath is
  // required.
  if (found == folders.end() || !outPath) return kErrorNoSuchFolder;
  if (fileSys) *fileSys = fileSystem(host.impl().defaultFileSys);
  *outPath = newPath(host, found->second);
  return 0;
}

// (1, 8): a file in the plug-ins folder. The folder given to loadPlugins may
// also be a plug-in's own folder; a loaded module whose path ends with the
// relative path is found all the same.
std::int32_t onSpecialFilePath(std::int32_t category, std::int32_t folder, HostText relative,
                               HostFileSys* fileSys, HostPath* outPath) {
  ViewerHost& host = enter<hostentry::SpecialFilePath>();
  if (category != 1 || folder != 8 || !relative || relative->text.empty() || !outPath)
    return kErrorNoSuchFolder;
  std::string found;
  // The file directly under the plug-ins folder wins. Otherwise the first loaded plug-in whose
  // path ends in "/" plus the relative path is used, so "foo/bar.so" matches
  // "/x/plugins/foo/bar.so". A file-system error makes the direct test fail and falls through to
  // that search.
  std::filesystem::path direct = std::filesystem::path(host.impl().pluginsFolder) / relative->text;
  std::error_code ec;
  if (!host.impl().pluginsFolder.empty() && std::filesystem::is_regular_file(direct, ec)) {
    found = direct.string();
  } else {
    const std::string tail = "/" + relative->text;
    for (const PluginInfo& p : host.plugins()) {
      if (p.path.size() >= tail.size() &&
          p.path.compare(p.path.size() - tail.size(), tail.size(), tail) == 0) {
        found = p.path;
        break;
      }
    }
  }
  if (found.empty()) return kErrorNoSuchFolder;
  if (fileSys) *fileSys = fileSystem(host.impl().defaultFileSys);
  *outPath = newPath(host, found);
  return 0;
}
void onReleasePath(HostFileSys, HostPath path) {
  ViewerHost& host = enter<hostentry::ReleasePath>();
  // An extra release is only noted; the record stays allocated.
  if (path && --path->handles < 0) host.note("host: path released once too often");
}
std::int32_t onReadStream(void* buffer, std::int32_t itemSize, std::int32_t count, HostStream stream) {
  enter<hostentry::ReadStream>();
  if (!buffer || !stream || itemSize <= 0 || count <= 0) return 0;
  // Reads whole items only. With 10 bytes left, itemSize 4 and count 5, the call copies 8 bytes,
  // returns 2, and leaves 2 bytes for a later read with a smaller item size.
  std::size_t left = stream->data.size() - stream->position;
  std::size_t items = std::min(left / static_cast<std::size_t>(itemSize), static_cast<std::size_t>(count));
  std::size_t bytes = items * static_cast<std::size_t>(itemSize);
  std::memcpy(buffer, stream->data.data() + stream->position, bytes);
  stream->position += bytes;
  return static_cast<std::int32_t>(items);
}
std::int32_t onFileNameOfPath(HostFileSys, HostPath path, char* buffer, std::int32_t size) {
  enter<hostentry::FileNameOfPath>();
  if (!buffer || size <= 0) return 0;
  // A path that came from a URL gives an empty name. The name is truncated to size - 1 bytes and
  // terminated.
  std::string name = path && !path->fromUrl ? std::filesystem::path(path->path).filename().string() : "";
  std::size_t n = std::min(name.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}
char* onUrlOfFile(HostFile file) {
  enter<hostentry::UrlOfFile>();
  // A local file, or a document opened without a URL, gives null.
  if (!file || !file->doc || file->doc->url.empty()) return nullptr;
  return hostCopy(file->doc->url);
}
char* onDisplayStringOfPath(HostFileSys, HostPath path) {
  enter<hostentry::DisplayStringOfPath>();
  // A null path gives an empty copied string rather than null.
  return hostCopy(path ? path->path : std::string());
}
std::int32_t onPathAsText(HostFileSys fileSys, HostPath path, HostText text) {
  ViewerHost& host = enter<hostentry::PathAsText>();
  // The text is cleared before any check, so on failure it is left empty. Success needs a file
  // system, a path, the pathsAsText setting, and a path not from a URL.
  if (text) text->text.clear();
  if (!fileSys || !path || !text || !host.config().pathsAsText || path->fromUrl) return -1;
  text->text = path->path;
  return 0;
}

}  // namespace

void installDocumentEntries(std::vector<std::vector<HostProc>>& tables) {
  using namespace hostentry;
  // Each install binds one entry id to its handler in the tables.
  install<DocumentOfView>(tables, onDocumentOfView);
  install<WindowOfView>(tables, onWindowOfView);
  install<NativeHandleOfWindow>(tables, onNativeHandleOfWindow);
  install<ViewOfDocument>(tables, onViewOfDocument);
  install<WindowAroundNative>(tables, onWindowAroundNative);
  install<DestroyWindow>(tables, onDestroyWindow);
  install<WindowFrame>(tables, onWindowFrame);
  install<NewWindowHook>(tables, onNewWindowHook);
  install<CosDocOfDocument>(tables, onCosDocOfDocument);
  install<PageCount>(tables, onPageCount);
  install<CosType>(tables, onCosType);
  install<CosNullObject>(tables, onCosNullObject);
  install<StreamLength>(tables, onStreamLength);
  install<StreamDataPosition>(tables, onStreamDataPosition);
  install<CatalogOfCosDoc>(tables, onCatalogOfCosDoc);
  install<DictGet>(tables, onDictGet);
  install<DictHasKey>(tables, onDictHasKey);
  install<CosEqual>(tables, onCosEqual);
  install<CosIsIndirect>(tables, onCosIsIndirect);
  install<CosDocOfObject>(tables, onCosDocOfObject);
  install<ArrayElement>(tables, onArrayElement);
  install<OpenStream>(tables, onOpenStream);
  install<CosObjectId>(tables, onCosObjectId);
  install<CosObjectById>(tables, onCosObjectById);
  install<StringBytes>(tables, onStringBytes);
  install<NameText>(tables, onNameText);
  install<FileOfDocument>(tables, onFileOfDocument);
  install<DocumentInfoText>(tables, onDocumentInfoText);
  install<OutlineRoot>(tables, onOutlineRoot);
  install<BookmarkIsValid>(tables, onBookmarkIsValid);
  install<ParentBookmark>(tables, onParentBookmark);
  install<FirstChildBookmark>(tables, onFirstChildBookmark);
  install<NextSiblingBookmark>(tables, onNextSiblingBookmark);
  install<ChildBookmarkByTitle>(tables, onChildBookmarkByTitle);
  install<BookmarkTitle>(tables, onBookmarkTitle);
  install<CosObjOfBookmark>(tables, onCosObjOfBookmark);
  install<PageNumberOfPageObject>(tables, onPageNumberOfPageObject);
  install<NameTreeOf>(tables, onNameTreeOf);
  install<NameTreeLookup>(tables, onNameTreeLookup);
  install<DefaultFileSystem>(tables, onDefaultFileSystem);
  install<FileSystemByName>(tables, onFileSystemByName);
  install<PathOfFile>(tables, onPathOfFile);
  install<ReleasePath>(tables, onReleasePath);
  install<ReadStream>(tables, onReadStream);
  install<FileNameOfPath>(tables, onFileNameOfPath);
  install<UrlOfFile>(tables, onUrlOfFile);
  install<DisplayStringOfPath>(tables, onDisplayStringOfPath);
  install<PathAsText>(tables, onPathAsText);
  install<CosDocIsEncrypted>(tables, onCosDocIsEncrypted);
  install<SpecialFolderPath>(tables, onSpecialFolderPath);
  install<SpecialFilePath>(tables, onSpecialFilePath);
}

// --- Scripting: documents ------------------------------------------------------------------
HostAVDoc ViewerHost::openDocument(const std::string& path, const std::string& url) {
  auto pd = std::make_unique<HostPDDocRec>();
  // Slots are the count plus 1, so they start at 1 and match positions in pdDocs. A failed open
  // discards the record before it is added, so its slot number goes to the next document.
  pd->slot = static_cast<std::uint32_t>(impl_->pdDocs.size() + 1);
  pd->path = path;
  pd->url = url;
  std::size_t pages = 0;
  try {
    pd->pdf = std::make_unique<QPDF>();
    pd->pdf->setSuppressWarnings(true);
    // qpdf warnings are suppressed, and an open failure is only noted and returns null.
    pd->pdf->processFile(path.c_str());
    // qpdf reads lazily: a file without a usable catalog or page tree fails
    // here, not in processFile.
    pages = pd->pdf->getAllPages().size();
  } catch (const std::exception& e) {
    note("host: cannot open " + path + ": " + e.what());
    return nullptr;
  }
  HostPDDoc doc = pd.get();
  // Set only after a successful open; onPathOfFile and onUrlOfFile rely on file.doc.
  doc->file.doc = doc;
  impl_->pdDocs.push_back(std::move(pd));
  std::string file = std::filesystem::path(path).filename().string();
  note("host: opened " + file + (url.empty() ? "" : " from " + url) + " (" + std::to_string(pages) +
       " pages)");
  // PDDocDidOpen runs before the view exists, so during it doc->view is still null.
  notify(kNotifyPDDocDidOpen,
         [&](HostProc h, void* data) { reinterpret_cast<HostPDDocDidOpenFn>(h)(doc, 0, data); });

  impl_->avDocs.push_back(std::make_unique<HostAVDocRec>());
  HostAVDoc av = impl_->avDocs.back().get();
  av->pdDoc = doc;
  av->window.title = file;
  // Windows cascade from the top-left of the screen.
  const auto n = static_cast<std::int32_t>(impl_->avDocs.size() - 1) % 10;
  av->window.frame[0] = 40 + 30 * n;
  av->window.frame[1] = 40 + 30 * n;
  av->window.frame[2] = av->window.frame[0] + 800;
  av->window.frame[3] = av->window.frame[1] + 600;
  av->window.native = createNativeWindow(file, av->window.frame);
  doc->view = av;
  // The new view is active before AVDocDidOpen handlers run.
  activeDoc_ = av;
  notify(kNotifyAVDocDidOpen,
         [&](HostProc h, void* data) { reinterpret_cast<HostAVDocDidOpenFn>(h)(av, 0, data); });
  return av;
}

void ViewerHost::closeDocument(HostAVDoc doc) {
  // A view already closed is ignored, so closing twice notifies once.
  if (!doc || !doc->open) return;
  // WillClose runs while the document and its window are still intact.
  notify(kNotifyAVDocWillClose,
         [&](HostProc h, void* data) { reinterpret_cast<HostAVDocWillCloseFn>(h)(doc, data); });
  doc->open = false;
  destroyNativeWindow(doc->window.native);
  doc->window.native = nullptr;
  note("host: closed " + doc->window.title);
  // The records stay allocated (a plug-in may still hold the handles); the
  // document itself is released.
  doc->pdDoc->view = nullptr;
  // After this the document's Cos handles raise in docOfCos, since pdf is null and the hand-out
  // list is empty.
  doc->pdDoc->pdf.reset();
  doc->pdDoc->objects.clear();
  doc->pdDoc->textDoc.reset();
  doc->pdDoc->pageWords.clear();
  // The active view falls back to the most recently opened view still open, or to null.
  if (activeDoc_ == doc) {
    activeDoc_ = nullptr;
    for (auto it = impl_->avDocs.rbegin(); it != impl_->avDocs.rend(); ++it) {
      if ((*it)->open) {
        activeDoc_ = it->get();
        break;
      }
    }
  }
}

std::vector<HostAVDoc> ViewerHost::documents() const {
  std::vector<HostAVDoc> out;
  for (const auto& d : impl_->avDocs) {
    // Only open views are listed, in the order they were opened.
    if (d->open) out.push_back(d.get());
  }
  return out;
}

int ViewerHost::unreleasedPaths() const {
  int n = 0;
  // The sum goes negative when paths were released more often than handed out.
  for (const auto& p : impl_->paths) n += p->handles;
  return n;
}

void ViewerHost::setMinimised(HostAVDoc doc, bool minimised) {
  // A view without a native window is skipped without a note.
  if (!doc || !doc->window.native) return;
  setNativeMinimised(doc->window.native, minimised);
  note(std::string("host: ") + doc->window.title + (minimised ? " minimised" : " restored"));
}

bool ViewerHost::minimised(HostAVDoc doc) const {
  return doc && doc->window.native && nativeMinimised(doc->window.native);
}

int ViewerHost::liveHostWindows() const {
  // Counts only windows made by onWindowAroundNative; view windows are not in this list.
  return static_cast<int>(std::count_if(impl_->windows.begin(), impl_->windows.end(),
                                        [](const auto& w) { return !w->destroyed; }));
}

std::vector<std::int32_t> ViewerHost::windowFrame(HostAVDoc doc) const {
  if (!doc) return {};
  // The four frame values, copied; a null view gives an empty vector.
  return {doc->window.frame, doc->window.frame + 4};
}

std::string ViewerHost::documentPath(HostPDDoc doc) const { return doc ? doc->path : std::string(); }

}  // namespace tavik::host
