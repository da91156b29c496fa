// The book inside a PDF: the catalog entries "dovkTessarinIndex" (the book)
// and "dovkFIXLEVEL" (the index level text), in the sound form and in the
// broken forms that tests need, plus a reader's view of where the book's
// bytes lie in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QPDF;

namespace testkit::pdf {

inline constexpr const char* kIndexKey = "/dovkTessarinIndex";
inline constexpr const char* kLevelKey = "/dovkFIXLEVEL";

enum class IndexForm {
    Plain,              // indirect stream, unfiltered: the book as it is
    Compressed,         // indirect stream with /FlateDecode
    Direct,             // a direct dictionary in the catalog (no stream)
    IndirectNotStream,  // an indirect reference to a dictionary
    EmptyStream,        // indirect stream of length 0
    None,               // no key at all
};

enum class LevelForm {
    String,  // (text)
    Name,    // /text
    None,    // no key
};

// Sets (or replaces, or removes) the two catalog entries of an open PDF.
void attachIndex(QPDF& pdf, std::span<const uint8_t> book, IndexForm index, LevelForm level,
                 const std::string& levelText);

// Writes the PDF so that the index stream stays byte for byte as attached:
// streams keep their filters and no compression is added; deterministic /ID.
std::vector<uint8_t> writePdf(QPDF& pdf);

// A look at a file written whole, before it takes the place of its target:
// it throws to refuse the file, which is then removed and leaves the target
// as it was.
using WrittenCheck = std::function<void(const std::string& writtenPath)>;

// Embeds a book into an existing PDF (someone else's): reads in, attaches the
// book as IndexForm::Plain with the level as a string, writes out (through
// writeFileBytes, with the check). Throws std::runtime_error for an encrypted
// input (its streams could not be read in place) and whatever qpdf throws
// for an unreadable one.
void embedBook(const std::string& inPdf, std::span<const uint8_t> book, const std::string& outPdf,
               const std::string& levelText = "1", IndexForm index = IndexForm::Plain,
               LevelForm level = LevelForm::String, const WrittenCheck& check = {});

// Where the index stream's data lies in a PDF file, found as a reader finds
// it: the catalog entry, the object's place in the cross-reference table, the
// tokens up to the "stream" keyword and its line end.
struct IndexPlace {
    int objectId = 0;
    int generation = 0;
    uint64_t dataOffset = 0;  // first byte of the stream data in the file
    uint64_t length = 0;      // /Length (the stored, possibly filtered, bytes)
    bool filtered = false;    // the stream has a /Filter
};

// nullopt when the catalog has no indirect stream under the key, or the
// stream lies in a form this cannot place (compressed cross-reference entry).
std::optional<IndexPlace> locateIndex(const std::string& pdfPath);

std::vector<uint8_t> readFileBytes(const std::string& path);
// Writes a new file beside the path (named so that no one can make it first)
// and renames it over the path, with the mode the path's file has or a new
// file would get; through a symbolic link, the file it names is replaced.
// Throws std::runtime_error ("cannot create PATH: why" or "cannot write
// PATH: why"), or what the check throws, and then leaves no new file and an
// existing one as it was.
void writeFileBytes(const std::string& path, std::span<const uint8_t> bytes, const WrittenCheck& check = {});

}  // namespace testkit::pdf
