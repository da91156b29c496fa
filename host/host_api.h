// The viewer host's interface as a plug-in sees it: the records exchanged at
// load time, the opaque host handles, and every function-table entry with its
// selector number and signature. Both the host and the plug-in include this
// header; the host fills its tables from it and the plug-in calls through it.
//
// 64-bit layout: the records keep their field order; fields that hold a
// callback, a table or a handle are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Basic host types.
using HostAtom = std::uint16_t;     // the host's number for a name
using HostBool = std::uint16_t;     // 16-bit boolean of the host's records
using HostProc = void (*)();        // any procedure, as stored in tables
using HostTable = const HostProc*;  // a function table, indexed by selector
using HostCallback = HostProc;      // a procedure made callable by the host

constexpr HostAtom kHostNullAtom = 0;

// Opaque host handles. The plug-in never looks inside.
struct HostMenuBarRec;
struct HostMenuRec;
struct HostMenuItemRec;
struct HostToolBarRec;
struct HostToolButtonRec;
struct HostAVDocRec;
struct HostPDDocRec;
struct HostPageViewRec;
struct HostWindowRec;
struct HostTextRec;
struct HostFileRec;
struct HostPathRec;
struct HostFileSysRec;
struct HostStreamRec;
struct HostPageRec;
struct HostWordFinderRec;
struct HostWordRec;
struct HostSelectionRec;
using HostMenuBar = HostMenuBarRec*;
using HostMenu = HostMenuRec*;
using HostMenuItem = HostMenuItemRec*;
using HostToolBar = HostToolBarRec*;
using HostToolButton = HostToolButtonRec*;
using HostAVDoc = HostAVDocRec*;
using HostPDDoc = HostPDDocRec*;
using HostPageView = HostPageViewRec*;
using HostWindow = HostWindowRec*;
using HostText = HostTextRec*;
using HostFile = HostFileRec*;
using HostPath = HostPathRec*;
using HostFileSys = HostFileSysRec*;
using HostStream = HostStreamRec*;
using HostPage = HostPageRec*;
using HostWordFinder = HostWordFinderRec*;
using HostWord = HostWordRec*;
using HostSelection = HostSelectionRec*;

// A file system's procedure record: a file-system handle points at it. The
// temporary-path procedure (byte offset 0x38 in the 32-bit layout) proposes a
// new, not yet existing, writable path for a copy of the file at sibling;
// null when it has none. The caller releases the path (AcroSupport 25).
using HostTempPathFn = HostPath (*)(HostPath sibling);
struct HostFileSysProcs {
  HostProc reserved[14];
  HostTempPathFn tempPath;
};

// A Cos object: a 64-bit value passed and returned as two 32-bit words.
struct HostCosObj {
  std::uint32_t word0;
  std::uint32_t word1;
};

// An outline entry: two words passed by value; word0 == 0 is no bookmark.
struct HostBookmark {
  std::uint32_t word0;
  std::uint32_t word1;
};

// A bookmark's action: two words passed by value (its action dictionary, as
// a Cos object); word1 == 0 is no action.
struct HostAction {
  std::uint32_t word0;
  std::uint32_t word1;
};

// A quadrilateral on a page, in page space (points, origin at the bottom
// left), each coordinate a 16.16 fixed-point number.
struct HostQuad {
  std::int32_t topLeftX, topLeftY, topRightX, topRightY;
  std::int32_t bottomLeftX, bottomLeftY, bottomRightX, bottomRightY;
};

// One entry of a word-highlight selection: words wordIndex to
// wordIndex + wordSpan - 1 of the page.
struct HostWordSpan {
  std::uint16_t wordIndex;
  std::uint16_t wordSpan;
};

// A name tree over a Cos object: two words passed by value.
struct HostNameTree {
  std::uint32_t word0;
  std::uint32_t word1;
};

// A device-independent bitmap as the platform hands it around (the plug-in's
// tool icon): rows top to bottom, 3 bytes (R, G, B) a pixel.
struct HostBitmapRec {
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
  const std::uint8_t* pixels;
};
using HostBitmap = const HostBitmapRec*;

// ---------------------------------------------------------------------------
// Records exchanged at load time.

// 4th argument of PlugInMain: word 0 a native window, word 1 the module.
struct HostPlatformRecord {
  void* hostWindow;
  void* moduleHandle;
};

// 2nd argument of the set-up callback.
struct HostSetupRecord {
  std::uint32_t handshakeVersion;  // word 0: must be 0x20000
  std::uint32_t extensionId;       // word 1
  HostTable coreTable;             // word 2: "Core" at 0x20000
  HostCallback handshake;          // word 3: written by the plug-in
};

// 2nd argument of the hand-shake callback. Bytes 0-5 belong to the host.
struct HostHandshakeRecord {
  std::uint32_t size;
  std::uint16_t hostFlags;
  HostAtom extensionName;  // bytes 6-7, written by the plug-in
  HostCallback exportTables;
  HostCallback importTables;
  HostCallback init;
  HostCallback unload;
};

// The parameterised alert (AcroView selector 370); the record starts with its
// own size in bytes (sizeof(HostAlertParams)).
struct HostAlertParams {
  std::uint32_t size;
  HostAVDoc parentDoc;
  HostText windowTitle;
  std::int32_t iconKind;
  HostText message;
  HostBool beep;
  HostBool button1Shown;
  HostText button1Title;
  HostBool button2Shown;
  HostText button2Title;
  HostBool button3Shown;
  HostText button3Title;
  HostBool checkBoxShown;
  HostText checkBoxTitle;
  HostBool checkBoxValue;
  std::uint16_t reserved16;
  std::uint32_t reserved32;
};

// The procedures that pass through the load-time records.
using HostPlugInMainFn = bool (*)(std::uint32_t hostVersion, std::uint32_t* outVersion, HostProc* outSetup,
                                  HostPlatformRecord* platform);
using HostSetupFn = HostBool (*)(std::uint32_t version, HostSetupRecord* record);
using HostHandshakeFn = HostBool (*)(std::uint32_t version, HostHandshakeRecord* record);
using HostPlugInCallbackFn = HostBool (*)();  // export, import, init, unload

// The exception frame: the plug-in hands the host a frame buffer of its own
// and a restore procedure; to raise, the host calls the restore procedure of
// the innermost frame, which does not return.
using HostRestoreFn = void (*)(void* frameBuffer);

// Procedures the host calls for menu items, tool buttons and context menus.
using HostExecuteFn = void (*)(void* clientData);
using HostComputeFn = HostBool (*)(void* clientData);  // enabled, marked
using HostContextMenuFn = void (*)(HostAtom menuName, HostMenu menu, void* menuData, void* clientData);

// Notification handlers, by notification selector.
enum HostNotification : std::int32_t {
  kNotifyAVDocDidOpen = 4,
  kNotifyAVDocWillClose = 7,
  kNotifyUnnamed59 = 59,
  kNotifyPDDocDidOpen = 89,
  kNotifyAVPageViewDidChangeEx = 103,
};
using HostAVDocDidOpenFn = void (*)(HostAVDoc doc, std::int32_t error, void* clientData);
using HostAVDocWillCloseFn = void (*)(HostAVDoc doc, void* clientData);
using HostUnnamed59Fn = void (*)(void* clientData);
using HostPDDocDidOpenFn = void (*)(HostPDDoc doc, std::int32_t error, void* clientData);
using HostPageViewDidChangeExFn = void (*)(HostPageView view, std::int16_t how, const std::int32_t* rect,
                                           void* clientData);

// Cos object types, as CosType reports them.
enum HostCosType : std::int32_t {
  kCosNull = 0,
  kCosInteger = 1,
  kCosReal = 2,
  kCosBoolean = 3,
  kCosName = 4,
  kCosString = 5,
  kCosDict = 6,
  kCosArray = 7,
  kCosStream = 8,
  kCosDoc = 9,
};

// How Cos selector 32 opens a stream.
constexpr std::int32_t kCosOpenRaw = 0;
constexpr std::int32_t kCosOpenDecoded = 2;

// ---------------------------------------------------------------------------
// Function tables.
enum class HostTableId : int {
  Core,
  AcroSupport,
  Cos,
  PDModel,
  PDFEditWrite,
  PDFEditRead,
  PDSysFont,
  PagePDEContent,
  AcroView,
  PDSWrite,
  PDSRead,
  Win,
  ASExtra,
  PDMetadata,
  WebLink,
  Count
};

// Name under which the host hands out each table, and its number of entries.
struct HostTableInfo {
  const char* name;
  int entries;
};
inline constexpr HostTableInfo kHostTableInfo[] = {
    {"Core", 16},         {"AcroSupport", 128}, {"Cos", 100},      {"PDModel", 520},
    {"PDFEditWrite", 16}, {"PDFEditRead", 16},  {"PDSysFont", 16}, {"PagePDEContent", 16},
    {"AcroView", 560},    {"PDSWrite", 16},     {"PDSRead", 16},   {"Win", 16},
    {"ASExtra", 32},      {"PDMetadata", 16},   {"WebLink", 16},
};
inline constexpr const HostTableInfo& hostTableInfo(HostTableId id) {
  return kHostTableInfo[static_cast<int>(id)];
}

// One entry: its table, selector and signature. The plug-in calls an entry
// as host::call<Entry>(args...); the host installs one with install<Entry>.
#define HOST_ENTRY(TABLE, SELECTOR, NAME, RESULT, ...)       \
  struct NAME {                                              \
    static constexpr HostTableId table = HostTableId::TABLE; \
    static constexpr int selector = SELECTOR;                \
    static constexpr const char* name = #NAME;               \
    using Fn = RESULT (*)(__VA_ARGS__);                      \
  };                                                         \
  static_assert(SELECTOR < kHostTableInfo[static_cast<int>(HostTableId::TABLE)].entries)

namespace hostentry {
// Core
HOST_ENTRY(Core, 2, PushExceptionFrame, void, void* frameBuffer, HostRestoreFn restore);
HOST_ENTRY(Core, 3, PopExceptionFrame, void, void);
HOST_ENTRY(Core, 4, ExceptionErrorCode, std::int32_t, void);
HOST_ENTRY(Core, 5, AtomFromString, HostAtom, const char* text);
HOST_ENTRY(Core, 7, AtomText, const char*, HostAtom atom);
HOST_ENTRY(Core, 8, MakeCallback, HostCallback, std::uint32_t extensionId, HostProc proc);
HOST_ENTRY(Core, 10, TableByName, HostTable, HostAtom name, std::uint32_t version);

// AcroSupport
HOST_ENTRY(AcroSupport, 1, HostAlloc, void*, std::size_t size);
HOST_ENTRY(AcroSupport, 3, HostFree, void, void* block);
HOST_ENTRY(AcroSupport, 4, ErrorText, char*, std::int32_t code, char* buffer, std::int32_t bufferSize);
HOST_ENTRY(AcroSupport, 103, TableVersion, std::uint32_t, HostTable table);
HOST_ENTRY(AcroSupport, 21, DefaultFileSystem, HostFileSys, void);
HOST_ENTRY(AcroSupport, 25, ReleasePath, void, HostFileSys fileSys, HostPath path);
HOST_ENTRY(AcroSupport, 37, PathOfFile, HostPath, HostFile file);
// Reads count items of itemSize bytes; returns the number of items read.
HOST_ENTRY(AcroSupport, 43, ReadStream, std::int32_t, void* buffer, std::int32_t itemSize, std::int32_t count,
           HostStream stream);
// The file name of a path into buffer (cut to fit, with its zero); returns
// its length. Empty for a document that came from a URL.
HOST_ENTRY(AcroSupport, 64, FileNameOfPath, std::int32_t, HostFileSys fileSys, HostPath path, char* buffer,
           std::int32_t bufferSize);
// The URL a file came from, in host memory (HostFree), or null.
HOST_ENTRY(AcroSupport, 71, UrlOfFile, char*, HostFile file);
// The path as the user reads it, in host memory (HostFree).
HOST_ENTRY(AcroSupport, 75, DisplayStringOfPath, char*, HostFileSys fileSys, HostPath path);
// Writes the path into text; returns 0, or an error code (text empty) when
// the file system cannot give the path as text, as for a document that came
// from a URL.
HOST_ENTRY(AcroSupport, 99, PathAsText, std::int32_t, HostFileSys fileSys, HostPath path, HostText text);
HOST_ENTRY(AcroSupport, 123, FileSystemByName, HostFileSys, HostAtom name, std::int32_t flags);

// Cos
HOST_ENTRY(Cos, 2, CosType, std::int32_t, HostCosObj obj);
HOST_ENTRY(Cos, 6, CosNullObject, HostCosObj, void);
HOST_ENTRY(Cos, 30, StreamLength, std::int32_t, HostCosObj stream);
HOST_ENTRY(Cos, 33, StreamDataPosition, std::int32_t, HostCosObj stream);
HOST_ENTRY(Cos, 34, CatalogOfCosDoc, HostCosObj, HostCosObj cosDoc);
HOST_ENTRY(Cos, 85, DictGet, HostCosObj, HostCosObj dict, const char* key);
HOST_ENTRY(Cos, 86, DictHasKey, HostBool, HostCosObj dict, const char* key);
HOST_ENTRY(Cos, 1, CosEqual, HostBool, HostCosObj a, HostCosObj b);
HOST_ENTRY(Cos, 3, CosIsIndirect, HostBool, HostCosObj obj);
HOST_ENTRY(Cos, 5, CosDocOfObject, HostCosObj, HostCosObj obj);
HOST_ENTRY(Cos, 25, ArrayElement, HostCosObj, HostCosObj array, std::int32_t index);
// A stream over a stream object's data: with flags kCosOpenRaw the bytes as
// stored in the file, with kCosOpenDecoded decrypted and with its filters
// applied.
HOST_ENTRY(Cos, 32, OpenStream, HostStream, HostCosObj stream, std::int32_t flags);
// Whether the file of a Cos document is encrypted (its streams' bytes in the
// file are not their data).
HOST_ENTRY(Cos, 60, CosDocIsEncrypted, HostBool, HostCosObj cosDoc);
HOST_ENTRY(Cos, 43, CosObjectId, std::int32_t, HostCosObj obj);
HOST_ENTRY(Cos, 45, CosObjectById, HostCosObj, HostCosObj cosDoc, std::int32_t id);
// The bytes of a string in host memory (HostFree), with a zero after
// them; their count in *outLength when given.
HOST_ENTRY(Cos, 57, StringBytes, char*, HostCosObj string, std::int32_t* outLength);
// The text of a name (without its slash) in host memory (HostFree).
HOST_ENTRY(Cos, 96, NameText, char*, HostCosObj name, std::int32_t flags);

// PDModel
HOST_ENTRY(PDModel, 78, CosDocOfDocument, HostCosObj, HostPDDoc doc);
HOST_ENTRY(PDModel, 79, FileOfDocument, HostFile, HostPDDoc doc);
HOST_ENTRY(PDModel, 83, PageCount, std::int32_t, HostPDDoc doc);
// The Info dictionary's text under key, as UTF-8, into buffer: at most
// bufferSize bytes, with a zero after them when there is room; returns the
// number of bytes written (0 for a missing key).
HOST_ENTRY(PDModel, 104, DocumentInfoText, std::int32_t, HostPDDoc doc, const char* key, char* buffer,
           std::int32_t bufferSize);
HOST_ENTRY(PDModel, 82, OutlineRoot, HostBookmark, HostPDDoc doc);
HOST_ENTRY(PDModel, 48, BookmarkIsValid, HostBool, HostBookmark bookmark);
// The child of parent whose title, in PDFDocEncoding, is exactly the length
// bytes of title.
HOST_ENTRY(PDModel, 42, ChildBookmarkByTitle, HostBookmark, HostBookmark parent, const char* title,
           std::int32_t length, std::int32_t flags);
HOST_ENTRY(PDModel, 49, ParentBookmark, HostBookmark, HostBookmark bookmark);
HOST_ENTRY(PDModel, 50, FirstChildBookmark, HostBookmark, HostBookmark bookmark);
HOST_ENTRY(PDModel, 52, NextSiblingBookmark, HostBookmark, HostBookmark bookmark);
// The title in PDFDocEncoding into buffer, cut to fit, with its zero;
// returns its length. ChildBookmarkByTitle compares with the same bytes.
HOST_ENTRY(PDModel, 55, BookmarkTitle, std::int32_t, HostBookmark bookmark, char* buffer,
           std::int32_t bufferSize);
HOST_ENTRY(PDModel, 63, CosObjOfBookmark, HostCosObj, HostBookmark bookmark);
// The page number (from 0) of a page object; -1 for an object that is no
// page of its document.
HOST_ENTRY(PDModel, 141, PageNumberOfPageObject, std::int32_t, HostCosObj page);
HOST_ENTRY(PDModel, 318, NameTreeOf, HostNameTree, HostCosObj tree);
// Looks key (length bytes) up; on true *value is the object found.
HOST_ENTRY(PDModel, 323, NameTreeLookup, HostBool, HostNameTree tree, const char* key, std::int32_t length,
           HostCosObj* value);
// Actions (host/page_views.cpp).
HOST_ENTRY(PDModel, 60, BookmarkAction, HostAction, HostBookmark bookmark);
HOST_ENTRY(PDModel, 5, ActionIsValid, HostBool, HostAction action);
// The action's subtype ("GoTo", "URI", ...) as an atom.
HOST_ENTRY(PDModel, 6, ActionSubtype, HostAtom, HostAction action);
// Pages: acquired and released in pairs.
HOST_ENTRY(PDModel, 84, AcquirePage, HostPage, HostPDDoc doc, std::int32_t page);
HOST_ENTRY(PDModel, 138, ReleasePage, void, HostPage page);
// Page labels: the label of a page into text (its number from 1 when the
// document has no labels); the page of a label (0 when none has it).
HOST_ENTRY(PDModel, 514, PageLabel, HostBool, HostPDDoc doc, std::int32_t page, HostText label);
HOST_ENTRY(PDModel, 515, PageOfLabel, std::int32_t, HostPDDoc doc, HostText label);
// Words (host/page_words.cpp). A word finder works on one page at a time:
// AcquirePageWords makes the page's words current (count in *count), word
// by index reads them (null at or past the count), ReleasePageWords ends the
// use. Word texts are Windows-1252 bytes; attribute group 0 bit 0x200 marks
// a word that runs on into the next one, 0x800 with it a run-on that is a
// dash rather than a split word; group 1 bit 0x8000 the last word of a line
// (host/README.md).
HOST_ENTRY(PDModel, 99, NewWordFinder, HostWordFinder, HostPDDoc doc, std::int32_t flags);
// Not called by the plug-in's algorithms as written: frees a word finder.
HOST_ENTRY(PDModel, 100, DestroyWordFinder, void, HostWordFinder finder);
HOST_ENTRY(PDModel, 231, AcquirePageWords, std::int32_t, HostWordFinder finder, std::int32_t page,
           HostWord** words, void* reserved, std::int32_t flags, std::int32_t* count);
HOST_ENTRY(PDModel, 233, ReleasePageWords, std::int32_t, HostWordFinder finder, std::int32_t page);
HOST_ENTRY(PDModel, 101, WordByIndex, HostWord, HostWordFinder finder, std::int32_t index);
HOST_ENTRY(PDModel, 391, WordAttributes, std::uint16_t, HostWord word, std::int32_t group);
// At most size bytes of the word's text; a zero after them when there is
// room. Returns the bytes written.
HOST_ENTRY(PDModel, 237, WordText, std::int32_t, HostWord word, char* buffer, std::int32_t size);
HOST_ENTRY(PDModel, 245, WordQuad, HostBool, HostWord word, std::int32_t n, HostQuad* quad);
// Word text (Windows-1252) into PDFDocEncoding, byte for byte (length
// bytes; the output is as long as the input).
HOST_ENTRY(PDModel, 116, WordTextToPdfDoc, void, const char* text, char* out, std::int32_t length);
// A bookmark title into PDFDocEncoding, in place when out is text (titles
// already are: nothing changes); writes at most outSize bytes when out is
// another buffer.
HOST_ENTRY(PDModel, 303, TitleToPdfDoc, void, char* text, std::int32_t size, char* out, std::int32_t outSize);
// A selection of words of a page, for AcroView selector 58.
HOST_ENTRY(PDModel, 227, WordHighlightSelection, HostSelection, HostPage page, const HostWordSpan* spans,
           std::int32_t count);

// AcroView
HOST_ENTRY(AcroView, 5, AlertNote, void, const char* message);
HOST_ENTRY(AcroView, 12, ActiveDocument, HostAVDoc, void);
HOST_ENTRY(AcroView, 16, MenuBarOfApp, HostMenuBar, void);
HOST_ENTRY(AcroView, 41, RegisterNotification, void, std::int32_t notification, std::uint32_t extensionId,
           HostProc handler, void* clientData);
HOST_ENTRY(AcroView, 48, DocumentOfView, HostPDDoc, HostAVDoc doc);
HOST_ENTRY(AcroView, 50, WindowOfView, HostWindow, HostAVDoc doc);
HOST_ENTRY(AcroView, 71, MenuByName, HostMenu, HostMenuBar bar, const char* name);
HOST_ENTRY(AcroView, 74, MenuItemByName, HostMenuItem, HostMenuBar bar, const char* name);
HOST_ENTRY(AcroView, 80, ReleaseMenu, void, HostMenu menu);
HOST_ENTRY(AcroView, 84, MenuItemCount, std::int32_t, HostMenu menu);
HOST_ENTRY(AcroView, 85, MenuItemByIndex, HostMenuItem, HostMenu menu, std::int32_t index);
HOST_ENTRY(AcroView, 86, IndexOfMenuItem, std::int32_t, HostMenu menu, HostMenuItem item);
HOST_ENTRY(AcroView, 89, AddMenuItem, void, HostMenu menu, HostMenuItem item, std::int32_t position);
// Arguments 3 to 6 are passed through as the host defines them: a sub-menu,
// and three flags (the separator passes 1 as the 4th).
HOST_ENTRY(AcroView, 90, NewMenuItem, HostMenuItem, const char* title, const char* name, HostMenu subMenu,
           std::int32_t flag4, std::int32_t flag5, std::int32_t flag6, HostBitmap icon,
           std::uint32_t extensionId);
HOST_ENTRY(AcroView, 92, ReleaseMenuItem, void, HostMenuItem item);
HOST_ENTRY(AcroView, 93, RemoveMenuItem, void, HostMenuItem item);
HOST_ENTRY(AcroView, 94, MenuItemName, HostAtom, HostMenuItem item);
HOST_ENTRY(AcroView, 99, SetMenuItemExecute, void, HostMenuItem item, HostCallback proc, void* clientData);
HOST_ENTRY(AcroView, 100, SetMenuItemEnabled, void, HostMenuItem item, HostCallback proc, void* clientData);
HOST_ENTRY(AcroView, 105, ExecuteMenuItem, void, HostMenuItem item);
HOST_ENTRY(AcroView, 165, AddToolButton, void, HostToolBar bar, HostToolButton button, std::int32_t flag3,
           std::int32_t flag4);
HOST_ENTRY(AcroView, 169, NewToolButton, HostToolButton, HostAtom name, HostBitmap icon, std::int32_t flag3,
           std::int32_t flag4);
HOST_ENTRY(AcroView, 170, RemoveToolButton, void, HostToolButton button);
HOST_ENTRY(AcroView, 175, SetButtonExecute, void, HostToolButton button, HostCallback proc, void* clientData);
HOST_ENTRY(AcroView, 176, SetButtonEnabled, void, HostToolButton button, HostCallback proc, void* clientData);
HOST_ENTRY(AcroView, 177, SetButtonMarked, void, HostToolButton button, HostCallback proc, void* clientData);
HOST_ENTRY(AcroView, 190, NativeHandleOfWindow, void*, HostWindow window);
HOST_ENTRY(AcroView, 214, SetButtonHelpText, void, HostToolButton button, const char* text);
HOST_ENTRY(AcroView, 231, SetButtonDisplayValue, void, HostToolButton button, std::int32_t value);
HOST_ENTRY(AcroView, 358, ViewOfDocument, HostAVDoc, HostPDDoc doc);
HOST_ENTRY(AcroView, 370, AlertWithParams, std::int32_t, HostAlertParams* params);
HOST_ENTRY(AcroView, 383, ToolBarByName, HostToolBar, const char* name);
HOST_ENTRY(AcroView, 525, RegisterHowToPanel, void, HostAtom panel, const char* page, HostBitmap icon,
           HostText title, std::int32_t flag5, std::int32_t flag6, std::int32_t flag7);
HOST_ENTRY(AcroView, 536, RegisterContextMenuAddition, void, HostAtom menuName, HostContextMenuFn proc,
           void* clientData);
// A host folder, numbered by (category, folder): category 0 the user's, 1 the
// application's; folder 0 the root of the host's own data, 1 its
// preferences, 2 its cache; (1, 8) the plug-ins folder. Writes the folder's
// path (release it with AcroSupport 25) and its file system; returns 0, or an
// error code when the host has no such folder.
HOST_ENTRY(AcroView, 335, SpecialFolderPath, std::int32_t, std::int32_t category, std::int32_t folder,
           HostBool create, HostFileSys* fileSys, HostPath* outPath);
// The path of a file given relative to a host folder (numbered as above);
// returns 0, or an error code when there is no such file there.
HOST_ENTRY(AcroView, 488, SpecialFilePath, std::int32_t, std::int32_t category, std::int32_t folder,
           HostText relative, HostFileSys* fileSys, HostPath* outPath);
// A host window around a native window (kind 2: a modeless dialog of a
// plug-in); the arguments 2 and 3 are flags the host defines (0).
HOST_ENTRY(AcroView, 445, WindowAroundNative, HostWindow, std::int32_t kind, std::int32_t flag2,
           std::int32_t flag3, std::uint32_t extensionId, void* nativeWindow);
// Destroys a host window made by selector 445; the native window stays.
HOST_ENTRY(AcroView, 184, DestroyWindow, void, HostWindow window);
// The window's frame on the screen: left, top, right, bottom.
HOST_ENTRY(AcroView, 446, WindowFrame, void, HostWindow window, std::int32_t* rect);
// Tells the host of a new host window; the answer says whether it took note.
HOST_ENTRY(AcroView, 511, NewWindowHook, HostBool, HostWindow window);
// Page views (host/page_views.cpp): one a view document. A change begun
// with 115 is notified (AVPageViewDidChangeEx) when its 116 ends it; a go to
// page or scroll outside such a bracket is notified at once.
HOST_ENTRY(AcroView, 49, PageViewOfDoc, HostPageView, HostAVDoc doc);
HOST_ENTRY(AcroView, 58, SetSelection, void, HostAVDoc doc, HostAtom type, HostSelection data,
           HostBool highlight);
HOST_ENTRY(AcroView, 60, ClearSelection, HostBool, HostAVDoc doc, HostBool highlight);
HOST_ENTRY(AcroView, 67, PerformAction, void, HostAVDoc doc, HostAction action);
HOST_ENTRY(AcroView, 115, BeginViewChange, void, HostPageView view);
HOST_ENTRY(AcroView, 116, EndViewChange, void, HostPageView view);
HOST_ENTRY(AcroView, 117, GoToPage, void, HostPageView view, std::int32_t page);
HOST_ENTRY(AcroView, 219, FirstVisiblePage, std::int32_t, HostPageView view);
HOST_ENTRY(AcroView, 220, LastVisiblePage, std::int32_t, HostPageView view);
// A display setting of the view; this host records it and changes nothing.
HOST_ENTRY(AcroView, 244, PageViewSetting, void, HostPageView view, std::int32_t value);
// Scrolls so that the view point (x, y) is at the view's top left.
HOST_ENTRY(AcroView, 394, ScrollTo, void, HostPageView view, std::int32_t x, std::int32_t y);
HOST_ENTRY(AcroView, 397, RegisterPageViewDrawing, void, HostCallback proc, void* clientData);
HOST_ENTRY(AcroView, 545, UnregisterPageViewDrawing, void, HostCallback proc, void* clientData);
// A quadrilateral of the view's current page to a view point (points from
// the page's top left): its top-left corner.
HOST_ENTRY(AcroView, 439, QuadToViewPoint, void, HostPageView view, const HostQuad* quad, std::int32_t* x,
           std::int32_t* y);

// ASExtra
HOST_ENTRY(ASExtra, 3, NewText, HostText, void);
HOST_ENTRY(ASExtra, 8, TextFromString, HostText, const char* text, std::int32_t encoding);
HOST_ENTRY(ASExtra, 12, DestroyText, void, HostText text);
HOST_ENTRY(ASExtra, 25, StringOfText, const char*, HostText text, std::int32_t encoding);

// WebLink (the web-link plug-in's table, version 2)
HOST_ENTRY(WebLink, 7, OpenUrl, HostBool, void* doc, const char* url, void* options);
}  // namespace hostentry

#undef HOST_ENTRY
