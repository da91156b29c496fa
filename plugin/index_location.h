// Where the index book of an opened PDF lies: the catalog's index stream,
// read in place from the PDF file or from a temporary copy; the index level
// text; the plug-in's folders; and the host's special folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_api.h"
#include "search_record.h"

// The platform's path separator; the names joined to a folder by
// fullyQualifiedFileName start with it where one is needed.
constexpr char kPathSeparator = '/';

// Finds the document's index stream and records where the book lies:
// indexPath (the PDF itself, or a temporary copy), indexOffset (the stream's
// data position in the PDF, 0 for a copy) and indexLength. The previous
// location is forgotten first (indexPath freed). An unfiltered stream of a
// local, unencrypted PDF is read in place; otherwise the decoded stream is
// copied to a new temporary file. Returns 1 when the book's location is
// usable; with 0 the record has no index (indexPath null). Alerts tell why an
// index that is there cannot be used; a catalog without one gives none.
std::int32_t recoverDiiData(HostPDDoc doc, SearchInformation* record);

// Copies the index stream (decoded, in pieces) to a new file: the path the
// host's file system proposed (record->indexPath) or else a new name in the
// working folder. Files are created exclusively, owner-only, without
// following symbolic links. On success indexPath names the copy, indexOffset
// is 0 and indexLength the copy's length; returns 1. On failure an alert
// tells why, nothing of the copy is left on disk and the record has no index
// (indexPath null, offset and length 0); returns 0.
std::int32_t dovkWriteIndexToTempFile(SearchInformation* record, HostCosObj stream);

// Deletes the temporary copy of the index that the record names (a copy
// lies at offset 0; an index read in place is never touched). The record's
// fields stay as they are.
void dovkDeleteTemporaryCopy(const SearchInformation* record);

// The catalog's "dovkFIXLEVEL" string as UTF-8 in host memory (free it
// with AcroSupport selector 3), or null without a document, key or string
// value.
char* recoverDovkFixLevel(HostPDDoc doc);

// A PDF text string (UTF-16 with its byte-order mark, UTF-8 with its mark,
// else PDFDocEncoding) as UTF-8; a character it cannot hold becomes U+FFFD.
std::string dovkPdfTextToUtf8(std::string_view bytes);

// Folders: 1 the plug-in's (the folder of its module in the host's plug-ins
// folder), 2 the working folder (the XDG data home, then "/ZARVO/dovkZarvoTavik";
// never created here), 3 the Internet cache (the XDG cache home). nullopt when
// the folder cannot be found.
std::optional<std::string> getPluginDirectory();
std::optional<std::string> getWorkingDirectory();
std::optional<std::string> getInternetDirectory();

// The folder of that kind followed directly by name, as a new malloc'ed
// string; null for another kind or a folder that is not available.
char* fullyQualifiedFileName(std::int32_t kind, const char* name);

// 1 when the file lies in one of the host's special folders: the folder's
// display path occurs in the file's as a run of whole components (so "Temp2"
// is not "Temp"); else 0.
std::int32_t isSpecialFolderFile(HostFile file);

// Whether the components of folder (split at separators, empty ones
// dropped) occur one after another among those of path. An empty folder
// occurs nowhere.
bool dovkPathHasFolder(const std::string& path, const std::string& folder);
