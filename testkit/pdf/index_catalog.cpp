/*
 * Puts a book into a PDF's catalog and finds it again in the written file. attachIndex sets the
 * index and level keys in a chosen form, and writePdf serializes through qpdf without adding or
 * removing any filter, so a plain book stream's bytes land unchanged. embedBook chains these with
 * writeFileBytes, which writes to a scratch file, lets an optional check inspect it, then renames
 * it over the target. locateIndex reopens a written file and reports the index stream's object,
 * length, filter state and the file offset of its data.
 */
#include "index_catalog.h"

#include <qpdf/Buffer.hh>
#include <qpdf/FileInputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testkit::pdf {

namespace {

std::string asString(std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs the bytes through qpdf's deflate pipeline; finish flushes the compressor, and the Buffer
// that getBuffer hands over is owned here, hence the unique_ptr.
std::string deflate(std::span<const uint8_t> bytes) {
    Pl_Buffer out("deflated");
    Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
    flate.write(bytes.data(), bytes.size());
    flate.finish();
    std::unique_ptr<Buffer> buf(out.getBuffer());
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

}  // namespace

// Both keys are removed first, so IndexForm::None and LevelForm::None leave no key at all. Every
// form but Plain stores something a reader cannot take in place: a filtered stream, a dictionary
// with no data, or an empty stream.
void attachIndex(QPDF& pdf, std::span<const uint8_t> book, IndexForm index, LevelForm level,
                 const std::string& levelText) {
    QPDFObjectHandle catalog = pdf.getRoot();
    catalog.removeKey(kIndexKey);
    switch (index) {
        case IndexForm::Plain: catalog.replaceKey(kIndexKey, pdf.newStream(asString(book))); break;
        case IndexForm::Compressed: {
            QPDFObjectHandle s = pdf.newStream();
            // The data is already deflated, so only the /Filter entry is set, with null decode
            // parameters.
            s.replaceStreamData(deflate(book), QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
            catalog.replaceKey(kIndexKey, s);
            break;
        }
        case IndexForm::Direct: {
            QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
            // /Length states the book's size although no data follows the dictionary.
            d.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(book.size())));
            catalog.replaceKey(kIndexKey, d);
            break;
        }
        case IndexForm::IndirectNotStream: {
            QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
            d.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(book.size())));
            catalog.replaceKey(kIndexKey, pdf.makeIndirectObject(d));
            break;
        }
        case IndexForm::EmptyStream: catalog.replaceKey(kIndexKey, pdf.newStream(std::string())); break;
        case IndexForm::None: break;
    }

    catalog.removeKey(kLevelKey);
    switch (level) {
        case LevelForm::String: catalog.replaceKey(kLevelKey, QPDFObjectHandle::newString(levelText)); break;
        case LevelForm::Name:
            // A name is built from the text, so levelText "1" becomes /1.
            catalog.replaceKey(kLevelKey, QPDFObjectHandle::newName("/" + levelText));
            break;
        case LevelForm::None: break;
    }
}

std::vector<uint8_t> writePdf(QPDF& pdf) {
    QPDFWriter w(pdf);
    w.setOutputMemory();
    // The index stream must reach the file byte for byte: add no filter,
    // remove none.
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    // Without object streams each object keeps a type 1 cross-reference entry at a plain byte
    // offset, which locateIndex requires; the deterministic /ID makes equal input give equal
    // bytes.
    w.setObjectStreamMode(qpdf_o_disable);
    w.setDeterministicID(true);
    w.write();
    std::shared_ptr<Buffer> buf = w.getBufferSharedPointer();
    const uint8_t* p = buf->getBuffer();
    return std::vector<uint8_t>(p, p + buf->getSize());
}

void embedBook(const std::string& inPdf, std::span<const uint8_t> book, const std::string& outPdf,
               const std::string& levelText, IndexForm index, LevelForm level, const WrittenCheck& check) {
    QPDF pdf;
    pdf.processFile(inPdf.c_str());
    // An encrypted file is refused before anything is attached or written.
    if (pdf.isEncrypted())
        throw std::runtime_error(inPdf + ": encrypted PDF; the book could not be read in place");
    attachIndex(pdf, book, index, level, levelText);
    writeFileBytes(outPdf, writePdf(pdf), check);
}

// Yields nullopt when the key is missing, is a direct object or no stream, or the object's header
// cannot be walked; a filtered stream is still reported, with filtered set.
std::optional<IndexPlace> locateIndex(const std::string& pdfPath) {
    QPDF pdf;
    pdf.processFile(pdfPath.c_str());
    QPDFObjectHandle catalog = pdf.getRoot();
    if (!catalog.hasKey(kIndexKey)) return std::nullopt;
    QPDFObjectHandle ref = catalog.getKey(kIndexKey);
    if (!ref.isIndirect() || !ref.isStream()) return std::nullopt;

    IndexPlace place;
    QPDFObjGen og = ref.getObjGen();
    place.objectId = og.getObj();
    place.generation = og.getGen();
    QPDFObjectHandle dict = ref.getDict();
    place.length = static_cast<uint64_t>(dict.getKey("/Length").getIntValue());
    // A /Filter whose value is null counts as no filter.
    place.filtered = dict.hasKey("/Filter") && !dict.getKey("/Filter").isNull();

    auto xref = pdf.getXRefTable();
    auto it = xref.find(og);
    // Type 1 is an object at a byte offset; any other type has no offset to walk from.
    if (it == xref.end() || it->second.getType() != 1) return std::nullopt;

    // Walk "id gen obj << ... >> stream" with the tokenizer, so that strings
    // inside the dictionary cannot fool the search for the keyword.
    auto input = std::make_shared<FileInputSource>(pdfPath.c_str());
    input->seek(it->second.getOffset(), SEEK_SET);
    QPDFTokenizer tok;
    auto next = [&] { return tok.readToken(input, pdfPath); };
    if (!next().isInteger() || !next().isInteger() || !next().isWord("obj")) return std::nullopt;
    // depth tracks nested << >>; opened makes the first token back at depth 0 after the dictionary
    // the one that must be the keyword.
    int depth = 0;
    bool opened = false;
    for (;;) {
        QPDFTokenizer::Token t = next();
        if (t.getType() == QPDFTokenizer::tt_eof || t.getType() == QPDFTokenizer::tt_bad) return std::nullopt;
        if (t.getType() == QPDFTokenizer::tt_dict_open) {
            ++depth;
            opened = true;
        } else if (t.getType() == QPDFTokenizer::tt_dict_close) {
            --depth;
        } else if (opened && depth == 0) {
            if (!t.isWord("stream")) return std::nullopt;
            break;
        }
    }
    // The keyword is followed by CR LF or LF (a lone CR is tolerated).
    qpdf_offset_t pos = input->getLastOffset() + 6;
    input->seek(pos, SEEK_SET);
    char c = 0;
    if (input->read(&c, 1) != 1) return std::nullopt;
    if (c == '\r') {
        char d = 0;
        pos += (input->read(&d, 1) == 1 && d == '\n') ? 2 : 1;
    } else if (c == '\n') {
        pos += 1;
    } else {
        return std::nullopt;
    }
    place.dataOffset = static_cast<uint64_t>(pos);
    return place;
}

// Reads the whole file; an empty file gives an empty vector.
std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFileBytes(const std::string& path, std::span<const uint8_t> bytes, const WrittenCheck& check) {
    // The bytes go to a new file beside the target, made under a name no one
    // can guess and take first, which then replaces the target whole: a
    // failed write leaves no piece behind and an existing file as it was.
    namespace fs = std::filesystem;
    std::error_code ec;
    // A symlink is resolved so that the file it points to is replaced and the link itself is kept.
    const fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : fs::path(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device random;
    std::string scratch;
    int fd = -1;
    // At most 100 names are tried; O_EXCL fails with EEXIST when a name is taken, and any other
    // error stops the loop.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x%08x", random(), random());
        scratch = (folder / ("." + target.filename().string() + suffix)).string();
        // Made as a new file is: its mode is 0666 less the umask.
        fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    int error = 0;
    // Short writes continue from where they stopped and EINTR is retried; a write of zero bytes is
    // reported as EIO.
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            error = n == 0 ? EIO : errno;
    }
    // A file that is replaced keeps its mode.
    struct stat old;
    // When the target does not exist yet, stat fails and the scratch file keeps its new-file mode.
    if (!error && stat(target.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 0777) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    // The check sees the complete, closed file before it can replace anything; if the check
    // throws, the scratch file is removed and the target is left untouched.
    if (!error && check) {
        try {
            check(scratch);
        } catch (...) {
            unlink(scratch.c_str());
            throw;
        }
    }
    // Because the scratch file is in the target's folder, rename replaces the target in one step.
    if (!error && rename(scratch.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        unlink(scratch.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
}

}  // namespace testkit::pdf
