// morvane: the linguistic library behind fuzzy searches and the synonym aid.
//
// One entry, NlpEntry, takes one control block (NlpBlock). The caller writes
// a function code and the fields that function reads, calls NlpEntry, and
// reads the status character the library leaves in the block, then the
// output area. Every request of one block runs in this order:
//   start (512), open (9), any number of analyse (17) / synonyms (5),
//   close (10), end (513).
// Close and end are accepted on a block that was never started or opened.
//
// Words cross the interface in the block's host code page (normally EBCDIC
// 500), upper case; the library converts to and from its dictionaries'
// encodings itself.
//
// The block is a flat byte record, little-endian numbers, laid out below.
// On 64-bit builds a pointer field keeps its offset and takes 8 bytes (native
// order); the gaps after the three pointer fields (0x1C, 0x2C, 0x38) leave
// room for that, which the static_asserts below check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- sizes -----------------------------------------------------------------
inline constexpr std::size_t kNlpBlockSize = 311;    // NlpBlock
inline constexpr std::size_t kNlpInputSize = 16;     // NlpInput
inline constexpr std::size_t kNlpPathSize = 257;     // dictionary path buffer, NUL-terminated
inline constexpr std::size_t kNlpOutputSize = 4096;  // output area the engine hands in
inline constexpr std::size_t kNlpMaxWord = 255;      // longest input word, in bytes
inline constexpr std::size_t kNlpMaxForm = 129;      // longest form written by analyse, in bytes

// ---- NlpBlock field offsets ------------------------------------------------
inline constexpr std::size_t kNlpHandle = 0x00;          // u64, library-private: id of the library state
inline constexpr std::size_t kNlpHandleCheck = 0x08;     // u32, library-private: kNlpHandleMark while started
inline constexpr std::size_t kNlpInputPtr = 0x1C;        // NlpInput* (set after a successful open)
inline constexpr std::size_t kNlpPathPtr = 0x2C;         // char*, dictionary path (kNlpPathSize buffer)
inline constexpr std::size_t kNlpOutputPtr = 0x38;       // unsigned char*, output area
inline constexpr std::size_t kNlpOutputLen = 0x54;       // u32, size of the output area
inline constexpr std::size_t kNlpOption74 = 0x74;        // u16, 1 after open (not read)
inline constexpr std::size_t kNlpOption78 = 0x78;        // u16, 1 after open (not read)
inline constexpr std::size_t kNlpFunction = 0x7A;        // u16, function code
inline constexpr std::size_t kNlpDictValue = 0x7E;       // u16, copied by the caller from open output byte 4
inline constexpr std::size_t kNlpCodePage = 0x84;        // u16, host code page of the words
inline constexpr std::size_t kNlpStatus = 0x88;          // u16, status character written by the library
inline constexpr std::size_t kNlpCleared = 0x8A;         // u16, cleared by the caller
inline constexpr std::size_t kNlpAnalyseOptions = 0xC8;  // 4 bytes, each 1 before analyse (not read)
inline constexpr std::size_t kNlpOptionCE = 0xCE;        // byte, 0 after open (not read)
inline constexpr std::size_t kNlpDictByte = 0xDC;        // byte, copied by the caller from open output byte 0
inline constexpr std::size_t kNlpOption11A = 0x11A;      // byte, 1 after open (not read)
inline constexpr std::size_t kNlpSynonymOption = 0x125;  // byte, 0xFF before synonyms (not read)
inline constexpr std::size_t kNlpOption130 = 0x130;      // byte, 0 after open (not read)

inline constexpr std::uint32_t kNlpHandleMark = 0x4E56524Du;  // "MRVN"

// ---- NlpInput field offsets ------------------------------------------------
inline constexpr std::size_t kNlpInputBytes = 0;  // const unsigned char*, the word
inline constexpr std::size_t kNlpInputCount = 8;  // u16, number of bytes

// ---- function codes (written at kNlpFunction) -------------------------------
inline constexpr std::uint16_t kNlpStart = 512;  // reads the code page
inline constexpr std::uint16_t kNlpOpen = 9;     // reads path, output area and its size
inline constexpr std::uint16_t kNlpClose = 10;
inline constexpr std::uint16_t kNlpEnd = 513;
inline constexpr std::uint16_t kNlpAnalyse = 17;  // reads the NlpInput, fills the output area
inline constexpr std::uint16_t kNlpSynonyms = 5;  // reads the NlpInput, fills the output area

// ---- status characters (read at kNlpStatus) ---------------------------------
inline constexpr std::uint16_t kNlpOk = 0x49;               // 'I' done
inline constexpr std::uint16_t kNlpUnknownWord = 0x57;      // 'W' word not in the dictionary / thesaurus
inline constexpr std::uint16_t kNlpNotAWord = 0x25;         // '%' analyse: input is not a word
inline constexpr std::uint16_t kNlpNoSynonymWord = 0x3E;    // '>' synonyms: input is not a word
inline constexpr std::uint16_t kNlpCodePageRefused = 0x43;  // 'C' start: code page not supported
inline constexpr std::uint16_t kNlpDataFailed = 0x44;  // 'D' open: a data file of the manifest cannot be read
inline constexpr std::uint16_t kNlpBadManifest = 0x4D;   // 'M' open: dictionary file is not a valid manifest
inline constexpr std::uint16_t kNlpNoDictionary = 0x4E;  // 'N' open: path missing, unterminated or unreadable
inline constexpr std::uint16_t kNlpNoOutput = 0x4F;      // 'O' output area missing or too small
inline constexpr std::uint16_t kNlpNoInput = 0x51;       // 'Q' NlpInput missing or its bytes missing
inline constexpr std::uint16_t kNlpOutOfOrder = 0x53;    // 'S' not started / no dictionary open
inline constexpr std::uint16_t kNlpUnknownFunction = 0x55;  // 'U' function code not known
inline constexpr std::uint16_t kNlpInternal = 0x58;         // 'X' internal failure (no memory, ...)

// ---- output of open ---------------------------------------------------------
// byte 0: manifest format version; u16 at byte 4: feature bits below.
inline constexpr std::uint16_t kNlpHasAnalysis = 1;
inline constexpr std::uint16_t kNlpHasSynonyms = 2;
inline constexpr std::uint16_t kNlpHasIrregular = 4;

// ---- output of analyse ------------------------------------------------------
// L, L bytes (the input word as received); n entries, each: 12 reserved bytes,
// m, m forms (length byte k, k bytes, upper case, host code; the first form is
// the entry's base form), j, j items of 4 bytes (always j = 0 here).
inline constexpr std::size_t kNlpEntryReserved = 12;

// ---- output of synonyms -----------------------------------------------------
// Records: type byte, u16 length (little-endian), text (upper case, host
// code); ends at a type byte 0. Synonyms are records of type 7; each is given
// once and never repeats the word asked.
inline constexpr unsigned char kNlpRecordEnd = 0;
inline constexpr unsigned char kNlpRecordHeadword = 1;  // the thesaurus entry that answered
inline constexpr unsigned char kNlpRecordMeaning = 2;   // the head of one meaning; its synonyms follow
inline constexpr unsigned char kNlpRecordSynonym = 7;

extern "C" {

struct NlpBlock {
  unsigned char bytes[kNlpBlockSize];
};

struct NlpInput {
  unsigned char bytes[kNlpInputSize];
};

// The library's single entry. Writes the status character at kNlpStatus and
// also returns it; a null block returns kNlpOutOfOrder and writes nothing.
int NlpEntry(NlpBlock* block);

}  // extern "C"

static_assert(sizeof(NlpBlock) == kNlpBlockSize);
static_assert(sizeof(NlpInput) == kNlpInputSize);
static_assert(sizeof(void*) <= 8, "pointer fields hold at most 8 bytes");
static_assert(kNlpHandleCheck + 4 <= kNlpInputPtr);
static_assert(kNlpInputPtr + 8 <= kNlpPathPtr);
static_assert(kNlpPathPtr + 8 <= kNlpOutputPtr);
static_assert(kNlpOutputPtr + 8 <= kNlpOutputLen);
static_assert(kNlpInputBytes + 8 <= kNlpInputCount);

// ---- accessors (unaligned, little-endian numbers, native pointers) ----------
inline std::uint8_t nlpByte(const NlpBlock& b, std::size_t off) { return b.bytes[off]; }
inline void nlpSetByte(NlpBlock& b, std::size_t off, std::uint8_t v) { b.bytes[off] = v; }

inline std::uint16_t nlpU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void nlpSetU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline std::uint32_t nlpU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void nlpSetU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline std::uint16_t nlpU16(const NlpBlock& b, std::size_t off) { return nlpU16(b.bytes + off); }
inline void nlpSetU16(NlpBlock& b, std::size_t off, std::uint16_t v) { nlpSetU16(b.bytes + off, v); }
inline std::uint32_t nlpU32(const NlpBlock& b, std::size_t off) { return nlpU32(b.bytes + off); }
inline void nlpSetU32(NlpBlock& b, std::size_t off, std::uint32_t v) { nlpSetU32(b.bytes + off, v); }

template <class T>
T* nlpPtr(const unsigned char* field) {
  T* p = nullptr;
  std::memcpy(&p, field, sizeof p);
  return p;
}
template <class T>
void nlpSetPtr(unsigned char* field, T* p) {
  std::memcpy(field, &p, sizeof p);
}
template <class T>
T* nlpPtr(const NlpBlock& b, std::size_t off) {
  return nlpPtr<T>(b.bytes + off);
}
template <class T>
void nlpSetPtr(NlpBlock& b, std::size_t off, T* p) {
  nlpSetPtr(b.bytes + off, p);
}
