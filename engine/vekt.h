// vekt.h - the search engine's public interface.
//
// The engine is a library of free functions over three opaque handles:
//   VektSession  a page pool, the session code page with its character tables,
//                the query operator words and the linguistic state;
//   VektBook     one open book file (stand-alone or a byte range of another file);
//   VektSearch   one query with its parameters, node tree and hit lists.
//
// Result convention of every entry point (returned as int holding a 16-bit value):
//    0  success
//    1  soft outcome: nothing found, end of topic, no further hit
//   <0  an error code that was raised inside the call; the entry point printed
//       "VEKT Error: <entry name> : <negative code>" (no line end) to stderr
//   >1  an error code returned without raising (see each entry point)
// Entry points that return a count, a character or a pointer say so below.
//
// Text: "text" is a NUL-terminated string in the session code page; "wide" is a
// 0-terminated UTF-16 string (VektWchar units, host byte order); a "counted wide"
// string is a count unit followed by that many units.
//
// The engine keeps no state between calls other than in its handles, starts no
// threads and is not reentrant per book: one call at a time for each book.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint16_t VektWchar;

struct VektSession;
struct VektBook;
struct VektSearch;

// ---- Error codes (numbers without texts) ------------------------------------
enum VektCode : int {
  VEKT_OK = 0,
  VEKT_SOFT = 1,
  VEKT_E_DICMISSING = 4,        // dictionary file not found (internal)
  VEKT_E_LIBVERSION = 24,       // library index header version not 1.2/1.3
  VEKT_E_OFFRANGE = 99,         // v3 position offset beyond the text range
  VEKT_E_LIBDATESLASH = 207,    // library index date separators are '/'
  VEKT_E_LIBDATE = 208,         // library index date separators damaged
  VEKT_E_NORECOFFSET = 433,     // v3 record offset for a class that has none
  VEKT_E_NOMEM = 1013,          // allocation failed
  VEKT_E_NOSESSION = 12001,     // book handle without a live session
  VEKT_E_LANGLINE = 12002,      // header topic's first line missing / not 'L'
  VEKT_E_OPEN = 12003,          // book file cannot be opened
  VEKT_E_ENCODING = 12004,      // book encoding other than 1, 351, 500
  VEKT_E_NODELEVEL = 12006,     // word-list node level above 5
  VEKT_E_WORDBEHIND = 12007,    // word number behind the current position
  VEKT_E_WORDLONG = 12008,      // word longer than 128 characters
  VEKT_E_CODEHIGH = 12009,      // 1-byte code above the highest cacheable one
  VEKT_E_CODECHAIN = 12010,     // 1-byte code whose entry is a 1-byte code
  VEKT_E_WORDNOTFOUND = 12011,  // word number not found
  VEKT_E_VERSION = 12012,       // unknown header version
  VEKT_E_PAGELEN = 12013,       // text page used length outside 5..4096
  VEKT_E_RECWALK = 12014,       // record walk passes the end of the page
  VEKT_E_RECEND = 12015,        // wanted record passes the end of the page
  VEKT_E_CHAIN = 12016,         // entry beyond the last part of a chained table
  VEKT_E_LINELONG = 12017,      // rendered line reaches 256 characters
  VEKT_E_TOKENS = 12018,        // record holds more than 255 tokens
  VEKT_E_DECODE = 12019,        // decoding passes the end of the record
  VEKT_E_TEXTMODE = 12020,      // file damaged by a text-mode transfer
  VEKT_E_SHORT = 12021,         // file too short / header page unreadable
  VEKT_E_POOLSMALL = 12101,     // pool size below 50 KB
  VEKT_E_POOLMEM = 12102,       // no memory / no pool buffer obtainable
  VEKT_E_SESSION = 12103,       // null session or session without its mark
  VEKT_E_TABNOTOPEN = 12104,    // table file not open at session close
  VEKT_E_TABOPEN = 12105,       // character-table file cannot be opened
  VEKT_E_UNMAP0 = 12107,        // buffer slot 0 given to unmapping
  VEKT_E_PAGENOOWNER = 12108,   // buffer records a page but no owner
  VEKT_E_OWNERNOPAGE = 12109,   // buffer records an owner but no page
  VEKT_E_OWNERMISSING = 12110,  // owner handle's buffer is missing
  VEKT_E_MAPBACK = 12111,       // owner's page map does not point back
  VEKT_E_RINGHEAD = 12112,      // LRU ring has a head but count 0
  VEKT_E_RINGCOUNT = 12113,     // LRU ring has members but no head
  VEKT_E_RINGZERO = 12114,      // ring count 0 while a non-head was removed
  VEKT_E_RINGHEADOUT = 12115,   // head removed while others remain counted
  VEKT_E_KEPTRING = 12116,      // a kept page offered to the LRU ring
  VEKT_E_MAPHIGH = 12117,       // page beyond the handle's page count (lookup)
  VEKT_E_MAPZERO = 12118,       // page 0 (lookup)
  VEKT_E_MAPSETZERO = 12119,    // page 0 (store)
  VEKT_E_MAPSETHIGH = 12120,    // page beyond the page count (store)
  VEKT_E_NULLSESS = 12121,      // null session given to a buffer wrapper
  VEKT_E_PAGE0 = 12122,         // page 0 read
  VEKT_E_PAGEHIGH = 12123,      // page beyond the book's page count read
  VEKT_E_NOTFOUND = 12200,      // nothing found (internal)
  VEKT_E_PHRASESTATE = 12201,   // phrase state out of step
  VEKT_E_HITLOST = 12202,       // ranked hit's line or word no longer found
  VEKT_E_SYNTAX = 12204,        // query syntax error
  VEKT_E_QWORDLONG = 12205,     // query word longer than 60 characters
  VEKT_E_QWORDS = 12206,        // more than 64 term words / compound > 10 parts
  VEKT_E_QLONG = 12207,         // query longer than 255 characters
  VEKT_E_QUOTE = 12208,         // unclosed quote
  VEKT_E_HISTREF = 12209,       // bad history reference
  VEKT_E_HISTNUM = 12210,       // history reference beyond the history
  VEKT_E_LIBLEX = 12211,        // a library book's lexicon cannot be loaded
  VEKT_E_VARIANTS = 12212,      // variant ids cannot be added
  VEKT_E_LIBBOOK = 12213,       // a library book cannot be opened
  VEKT_E_LIBHITS = 12214,       // library hits exceed the hit limit
  VEKT_E_HITLIMIT = 12215,      // more hits than the hit limit
  VEKT_E_OFFTOPIC = 12216,      // v3 offset beyond the topic's last record
  VEKT_E_DIRCHAIN = 12217,      // v3 directory chain broken
  VEKT_E_NOPOS = 12218,         // result position cannot be set
  VEKT_E_OFFREC = 12219,        // v3 record of an offset not reachable
  VEKT_E_OCCSTATS = 12221,      // v3 occurrence statistics record missing
  VEKT_E_WEIGHT0 = 12222,       // topic weight 0 when a score becomes a rank
  VEKT_E_NOHISTORY = 12223,     // quick search without a history
  VEKT_E_ONEWORD = 12224,       // quick search of a one-word term
  VEKT_E_CASERUN = 12225,       // case-variant run disagrees with the word list
  VEKT_E_REOPEN = 12301,        // book file cannot be reopened
  VEKT_E_SHORTREAD = 12302,     // short read of a page
  VEKT_E_NLPANALYSE = 12304,    // word analysis status not usable
  VEKT_E_NLPSYN = 12305,        // synonyms status not usable
  VEKT_E_LIBINDEX = 12307,      // operation not allowed on a library index
};

// ---- Session and page pool --------------------------------------------------
// Pool pages are 4096 bytes. A pool of K kilobytes holds at most
// K/4 - ceil((K/4*16 + 448) / 4096) buffers: 11 for 50 KB, 49 for 200 KB.

// Opens a session with a pool of poolKb kilobytes (at least 50) for the code
// page codePage and opens its character-table file, named by tablePattern with
// its first '*' replaced by the code page in decimal (the number is appended
// when there is no '*'). *out is set before the table file is opened, so a
// session is handed out even when the table file fails (close it then).
// Result 0; -12101 pool too small; -12102 no memory; -12105 table file cannot
// be opened; other table-file or pool codes negated. Never prints.
int Vekt_Sessopen(int poolKb, int codePage, const char* tablePattern,
                  uint32_t flags, VektSession** out);

// Sets the query operator words (AND, OR, NOT), each 1 to 12 characters in the
// session code page. Result 0; +12103 for a null session (printed with an empty
// name); a conversion code negated (not printed); -12205 for an empty word or
// one longer than 12 characters (not printed).
int Vekt_Setops(VektSession* session, const char* andWord, const char* orWord,
                const char* notWord);

// Closes the session: frees the linguistic state, the table file and every
// pool buffer. Books must be closed first; a book left open loses its session
// (its entry points then fail the session check). Result 0, -12103 (printed)
// for a session that is not live, -12104 table file not open, pool codes.
int Vekt_Sessclose(VektSession* session);

// A zeroed 4096-byte caller buffer: result its pool slot (> 0), -12121 for a
// null session, or a pool code negated.
int Vekt_Getbuf(VektSession* session);
// Frees a buffer obtained by Vekt_Getbuf. 0, -12121 null session, pool codes.
int Vekt_Freebuf(VektSession* session, int slot);

// Page `page` (1-based) of the book as a data page: pointer to its 4096 bytes,
// or null on any failure (including a book without a live session). Release it
// with Vekt_Relpage.
uint8_t* Vekt_Getpage(VektSession* session, VektBook* book, unsigned page);
// Releases a page obtained by Vekt_Getpage. 0, -12001 book without a live
// session, or a pool code negated.
int Vekt_Relpage(VektSession* session, VektBook* book, unsigned page);

// ---- Characters and code-page conversion ------------------------------------

// ---- Book open and close ----------------------------------------------------

// ---- Reading position and topics --------------------------------------------

// ---- Lines and control values -----------------------------------------------

// ---- Search objects ---------------------------------------------------------

// ---- Query language ---------------------------------------------------------

// ---- Search and hits --------------------------------------------------------

// ---- Lexicons ---------------------------------------------------------------
