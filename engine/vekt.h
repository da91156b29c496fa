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

// Opens a session with a pool of poolKb kilobytes (50 to 32767) for the code
// page codePage and opens its character-table file, named by tablePattern with
// its first '*' replaced by the code page in decimal (the number is appended
// when there is no '*'). *out is set before the table file is opened, so a
// session is handed out even when the table file fails (close it then).
// Result 0; -12101 pool size out of range; -12102 no memory (or out null);
// -12105 table file cannot be opened; other table-file or pool codes negated.
// Never prints.
int Vekt_Sessopen(int poolKb, int codePage, const char* tablePattern, uint32_t flags, VektSession** out);

// Sets the query operator words (AND, OR, NOT), each 1 to 12 characters in the
// session code page. Result 0; +12103 for a null or closed session (printed
// with an empty name); a conversion code negated (not printed); -12205 for a
// null or empty word or one longer than 12 characters (not printed). Words
// are set in order up to the first that fails.
int Vekt_Setops(VektSession* session, const char* andWord, const char* orWord, const char* notWord);

// Closes the session: frees the linguistic state, the table file and every
// pool buffer. Books must be closed first; a book left open loses its session
// (its entry points then fail the session check). Everything is freed even
// when a step fails; the first failure is the result: 0, -12103 (printed) for
// a session that is not live (nothing is done), -12104 table file not open
// (as after a -12105 open), pool codes negated.
int Vekt_Sessclose(VektSession* session);

// A zeroed 4096-byte caller buffer: result its pool slot (> 0), -12121 for a
// null or closed session (not printed), -12102 the pool is exhausted, or
// another pool code negated. Free it with Vekt_Freebuf.
int Vekt_Getbuf(VektSession* session);
// Frees a buffer obtained by Vekt_Getbuf; it is the next one handed out.
// 0, -12121 null or closed session, -12107 a slot that is not a caller
// buffer, pool codes negated.
int Vekt_Freebuf(VektSession* session, int slot);

// Page `page` (1-based) of the book as a data page: pointer to its 4096 bytes,
// or null on any failure (nothing printed), or when the book is not live or
// belongs to another session (12001 printed with an empty name). Release it
// with Vekt_Relpage; a page got twice and released once is released.
uint8_t* Vekt_Getpage(VektSession* session, VektBook* book, unsigned page);
// Releases a page obtained by Vekt_Getpage. 0, -12001 book without a live
// session (printed) or of another session, or a pool code negated (-12117
// page beyond the book, -12118 page 0).
int Vekt_Relpage(VektSession* session, VektBook* book, unsigned page);

// ---- Characters and code-page conversion ------------------------------------
// The session code page is converted, cased and typed through the session's
// character-table file. Double-byte session code pages: 932, 933, 935, 937,
// 938, 939, 942, 948, 949, 950, 1381 (933, 935, 937 and 939 put SO 0x0E / SI
// 0x0F around double-byte runs, the others use lead bytes); their
// substitution character is U+FFFD, that of every other code page U+FFFF. In
// a single-byte session characters from U+3000 up are outside the tables:
// they convert to the substitution character's low byte (0xFF), their case
// is U+FFFF and their type 0x10.
//
// Every entry point below requires a session that was opened and not yet
// closed; otherwise it prints and returns 12103 with the sign it uses for
// failures. A failure is printed as "VEKT Error: <name> : <code>" with the
// positive code and the name given with each entry point, and returned
// negative or positive as stated. Codes: 12104 the session has no table file
// (its open failed), 12117 a page beyond the table file, 12302 a short read of
// the table file, 12207 text longer than the entry point holds, pool codes.
// Output buffers must hold the size stated; the engine never writes past it
// and always terminates what it wrote, also on failure.

// Character type bits (Vekt_Unitype). Word characters are letters or digits.
enum : int {
  VEKT_CT_LETTER = 0x02,
  VEKT_CT_DIGIT = 0x04,
  VEKT_CT_BLANK = 0x08,       // separator
  VEKT_CT_OTHER = 0x10,       // punctuation, symbols, anything outside the tables
  VEKT_CT_DBCSLETTER = 0x20,  // letter of a double-byte code page (compound runs)
};

// Size of the wide output of Vekt_Xincpy: 256 characters and the terminator.
constexpr int VEKT_WIDE_UNITS = 257;
// Most characters the text entry points take: Vekt_Xoutcpy's wide input and
// Vekt_Xincpy's output.
constexpr int VEKT_TEXT_CHARS = 256;
// Most characters (in their wide form) of the input of Vekt_Tolower/Vekt_Toupper.
constexpr int VEKT_CASE_CHARS = 257;
// Code-page bytes of n characters, terminator included: n + 1 in a
// single-byte session, 2n + 1 with lead bytes, 3n + 2 with SO/SI. The sizes
// below are the SO/SI figures, enough in every session.
constexpr int VEKT_XOUT_BYTES = 3 * VEKT_TEXT_CHARS + 2;  // 770
constexpr int VEKT_CASE_BYTES = 3 * VEKT_CASE_CHARS + 2;  // 773

// Code page to wide text ("Vekt_Xincpy"). out holds VEKT_WIDE_UNITS units. A
// lead byte that ends the text (no trail byte) gives the substitution
// character. Result 0, or -code: -12207 when the text has more than 256
// characters (the first 256 are written).
int Vekt_Xincpy(VektSession* session, VektWchar* out, const char* in);

// Wide text to the code page ("Vekt_Xoutcpy"). in holds at most 256
// characters; out needs the code-page bytes of wstrlen(in) characters
// (wstrlen(in) + 1 in a single-byte session, VEKT_XOUT_BYTES at most); a
// double-byte run always ends with SI. A character the code page lacks
// becomes its substitution byte. Result 0, or +code: +12207 for longer input
// (out empty).
int Vekt_Xoutcpy(VektSession* session, char* out, const VektWchar* in);

// Lower- or upper-case code-page text ("Vekt_Tolower", "Vekt_Toupper"):
// converted to wide text, changed character by character, converted back.
// in holds at most VEKT_CASE_CHARS characters; out (which may be in) needs the
// code-page bytes of that many characters (258 at most in a single-byte
// session, VEKT_CASE_BYTES in any). In the shipped tables a character whose
// other case is not in the code page keeps its case. Result 0, or -code:
// -12207 for longer input (out empty); a failed lookup stops the text at that
// character.
int Vekt_Tolower(VektSession* session, char* out, const char* in);
int Vekt_Toupper(VektSession* session, char* out, const char* in);

// Half-width forms ("Vekt_Uninarrow"). In a double-byte session every
// character is replaced by its half-width form, and the half-width sound mark
// U+FF9E or U+FF9F follows the voiced and semi-voiced katakana, so out (not
// overlapping in) needs 2 * wstrlen(in) + 1 units; a single-byte session
// copies the text (wstrlen(in) + 1 units). Result 1 when a character changed,
// 0 when none did, or -code.
int Vekt_Uninarrow(VektSession* session, VektWchar* out, const VektWchar* in);

// Type bits of a wide character ("Vekt_Unitype"), or -code.
int Vekt_Unitype(VektSession* session, uint16_t c);
// Upper case of a wide character ("Vekt_Uniupper"): the character
// (0..0xFFFF), or +code. Only 'a'-'z' change below U+00DF.
int Vekt_Uniupper(VektSession* session, uint16_t c);
// Lower case of a wide character (printed as "Vekt_Xoutchar"): the character,
// or +code. Only 'A'-'Z' change below U+00C0.
int Vekt_Unilower(VektSession* session, uint16_t c);
// Wide character of a code-page character ("Vekt_Xinchar"): a byte, or a
// lead byte * 256 + trail byte in a double-byte session. The character, or
// +code; a value above 0xFF in a single-byte session gives U+FFFF.
int Vekt_Xinchar(VektSession* session, uint16_t c);
// Code-page character of a wide character ("Vekt_Xoutchar"): the table's
// 16-bit entry (a byte, or lead * 256 + trail), or +code.
int Vekt_Xoutchar(VektSession* session, uint16_t c);

// Case-blind comparison of two wide strings ("CmnUniCmpi"): 1 a after b,
// 0 equal, -1 a before b, comparing lower-case forms as unsigned values; or
// -code.
int CmnUniCmpi(VektSession* session, const VektWchar* a, const VektWchar* b);
// The same over at most n characters ("VektUniCmpni"); n = 0 gives 0.
int VektUniCmpni(VektSession* session, const VektWchar* a, const VektWchar* b, unsigned n);

// ---- Book open and close ----------------------------------------------------
// A book is a file of 4096-byte pages, stand-alone or a byte range inside a
// container file. Its handle lives in the session's pool until Vekt_Close.

// Descriptive values of a book (session code page texts, null when absent).
struct VektBookInfo {
  const char* language;   // CLANGUAGE=
  const char* version;    // CVERSION= / CBLDVERS=
  const char* title;      // CTITLE=
  const char* subtitle;   // CSTITLE=
  const char* copyright;  // CCOPYRIGHT=
  const char* security;   // CSECURITY=
  const char* date;       // CDATE=
  const char* author;     // CAUTHOR= lines joined by two blanks
  const char* docnum;     // CDOCNUM=
  const char* datetime;   // build date and time, "mm/dd/yy hh:mm:ss"
  uint32_t reflow;        // 1 when CREFLOW=ON (or =on)
};

// Opens the book file `path` (of any length; the book keeps its own copy)
// without reading its header
// topic. `range` is null for a stand-alone book (the file must be exactly its
// pages long), or points at {byte offset, byte length} of the book inside a
// larger file (its pages must lie within the length). *out is null unless
// the open succeeds. Frame "Vektqbopen".
// Result 0, or: -12003 the file cannot be opened (or the path is null);
// -12021 too short or too long, header page unreadable or damaged, date
// separators damaged; -12020 the file was copied in text mode; -12012 unknown
// version; -12004 unsupported host code page; -1013 no memory; pool codes.
int Vektqbopen(VektSession* session, const char* path, VektBook** out, const uint32_t* range);

// Keeps a copy of the dictionary folder (session code page) for the book's
// lexicon. Result 0 (the folder stays unset when memory is exhausted).
int Vekt_Setlexpath(VektBook* book, const char* folder);

// Closes the book and gives back its pages and memory; the handle is invalid
// afterwards. Every search object still open on the book is freed with it (a
// later Vekt_Srchclose of one answers 1, as for any freed search). Frame
// "Vekt_Close". Result 0; -12001 (printed with an empty name) for a handle
// that is not an open book; pool codes negated.
int Vekt_Close(VektBook* book);

// Build date and time of a library index ("mm/dd/yy hh:mm:ss", 17 units and
// a terminator: out holds 18 units). Frame "Vekt_BKIDate". Result 0 or -code.
int Vekt_BKIDate(VektBook* book, VektWchar* out);

// -- Library index: a book-like file whose word index covers many member
// books (one occurrence group per member). Opens it as a book (close it with
// Vekt_Close): option 'N' reads it as a book of its own (library mode 1),
// any other non-zero option for library search (mode 2: word-list root at
// header bytes 64-65, 128 one-byte codes). Option 0 is refused. The header is
// checked: a version other than "1.2"/"1.3" (24), a date whose separators are
// '/' in PC form (207) or anything else but '/' (208), a file that is not
// exactly its page count long, tables outside the header page, a group
// directory without an entry for each of its books, a header topic without
// the control line "BKILEXIS=" or whose value is not 1 to 19 letters and
// digits. The lexicon name ("QIMENGL" for an empty value) is in the book's
// value store. Frame "Vekt_Bkiopen"; a raised code is printed. Result 0 with
// *out the index, or 1 with *out null on any failure.
int Vekt_Bkiopen(VektSession* session, const char* path, uint8_t option, VektBook** out);

// -- Open with the header topic; book values and build date.
// Opens a book like Vektqbopen and reads its header topic (topic 0): the
// first line's first word is 'L' and the lexicon name (0 to 19 letters and
// digits; its first three become "QAT", and a shorter one is "QAT"); the control
// lines "CLANGUAGE=", "CVERSION="/"CBLDVERS=", "CREFLOW=ON", "CTITLE=",
// "CSTITLE=", "CCOPYRIGHT=", "CSECURITY=", "CDATE=", "CAUTHOR=" and "CDOCNUM="
// (reading stops there) give the values of Vekt_Binfo. Frame "Vekt_Bopen".
// *out is null unless the open succeeds; a book whose header topic fails is
// closed again. Result 0, or every code of Vektqbopen, -12002 (no first line,
// not an 'L' line, or a lexicon name that is too long or not letters and
// digits), -12102 (no memory for the values), line-reading codes.
int Vekt_Bopen(VektSession* session, const char* path, VektBook** out, const uint32_t* range);

// The book's descriptive values (frame name "Vekt_Binfo"; nothing can fail).
// The texts live in the book until Vekt_Close; all null after Vektqbopen.
const VektBookInfo* Vekt_Binfo(VektBook* book);

// Build date and time "mm/dd/yy hh:mm:ss" from the header page: out holds 18
// units (17 and a terminator). A blank first character becomes '0'. Frame
// "Vekt_Datetime". Result 0.
int Vekt_Datetime(VektBook* book, VektWchar* out);

// ---- Reading position and topics --------------------------------------------
// Topics are numbered 1 to the book's topic count, topic 0 being the header
// topic; a topic is a run of records (numbered 1 to the record count in book
// order), a record holds lines. The book keeps one reading position: the
// current topic and record, the next line, and the lines and text lines of
// the topic read so far (both counters start at 1). Every entry point below
// is framed with its own name; u16 results come back as int.

// The reading position (defined in book.h; copied whole by Vekt_Savpos and
// Vekt_Respos): topic, line and text-line counters, last line class, matched
// flag, version 3 position offset, hit tokens, record, text page, cursor and
// record end.
struct VektPosition;

// Positions on line 1 of `topic`. 0; 1 for a topic from 0x8000 up or past the
// last topic (position unchanged). The current topic at line 1 is left as it
// is. A topic without records gives 0, and the next Vekt_Getln gives 1.
int Vekt_Loctopic(VektBook* book, uint16_t topic);
// The current topic (0xFFFF before the first positioning).
int Vekt_Qrytopic(VektBook* book);
// The current line counter: the line that is read next.
int Vekt_Qryline(VektBook* book);
// The current text-line counter: 1 + the topic's text lines read so far.
int Vekt_Qtxtline(VektBook* book);
// The book's record count.
int Vekt_Szbook(VektBook* book);
// First record of topic + 1 minus first record of topic (16-bit): the number
// of records of the topic.
int Vekt_Sztopic(VektBook* book, uint16_t topic);
// The current record (0 when the position holds none).
int Vekt_Szpos(VektBook* book);
// The topic that holds `record` (0 for the header topic's records).
int Vekt_Szqrytpc(VektBook* book, uint16_t record);
// Copies the position out. Result 0.
int Vekt_Savpos(VektBook* book, VektPosition* out);
// Replaces the position by a copy saved before. Result 0; a copy whose cursor
// or record would leave its text page is refused (-12013, -12014, -12015)
// and the position is kept.
int Vekt_Respos(VektBook* book, const VektPosition* in);
// Goes back to where the last reflow marker line (a control line whose first
// word begins with "cz", any case) was read and forgets the mark: 0; 1 when
// no mark is kept (position unchanged).
int Vekt_Reflow(VektBook* book);
// Errors of the position and line entry points: -12013 a text page's used
// length outside 5..4096, -12014 a record walk passes the page's used length,
// -12015 a record passes it, -12016 a chained table entry that does not
// exist, -12019 a line passes its record's end, word-list and pool codes.

// ---- Lines and control values -----------------------------------------------
// A rendered line is a counted wide string: count, at most 255 characters,
// a 0 unit; its buffer holds VEKT_LINE_UNITS units. Words are joined by one
// blank; spacing markers in the word list (a first character below 4) join
// words without it. The line classes: text (its first character is a blank,
// or the line is empty), title ("ST"), index entry ("SI"), heading ("SH"),
// control line (anything else: its keyword, up to a blank or '=', is shown in
// upper case). `search` may be null; given, the hits of its last query are
// marked for Vekt_Htmsk. Keys are session code-page texts, compared without
// regard to case with the start of a line (-12207 for a key of more than 256
// characters).
constexpr int VEKT_LINE_UNITS = 257;
// Values and rests of lines (Vekt_Getctl, Vekt_Getprfx, Vekt_Getcsum): 255
// characters and a terminator.
constexpr int VEKT_VALUE_UNITS = 256;
// A word of the word list (Vekt_nxtspcl): up to 129 characters and a terminator.
constexpr int VEKT_WORD_UNITS = 130;

// Renders the next line of the topic into `line` (VEKT_LINE_UNITS units),
// from at most maxTokens words (0: all). 0; 1 at the end of the topic (line
// count 0). -12017 a line longer than 255 characters, -12018 a line of more
// than 255 words.
int Vekt_Getln(VektBook* book, VektSearch* search, VektWchar* line, uint16_t maxTokens);
// Positions so that the next line read is line `line` of the topic. 0; 1 for
// line 0 or a line the topic does not have (position unchanged).
int Vekt_Setln(VektBook* book, uint16_t line);
// Positions so that the text-line counter is `textLine` and a line follows.
// 0; 1 for 0 or a text line the topic does not reach (position unchanged).
int Vekt_Stxtln(VektBook* book, uint16_t textLine);
// Positions before the topic's last line. Result 0.
int Vekt_Lastln(VektBook* book);
// Positions so that the next text line read is the topic's last: at the
// first place where all its other text lines have been read. Result 0.
int Vekt_Lasttln(VektBook* book);
// Control value: the rest (after as many characters as the key has) of the
// first line of the current topic, before its first text line, that starts
// with `key` (e.g. "SH" gives the topic id, "ST" the title). out holds
// VEKT_VALUE_UNITS units. 0; 1 none (out empty, position unchanged).
int Vekt_Getctl(VektBook* book, VektSearch* search, const char* key, VektWchar* out);
// The rest of the next line (from the position on) that starts with `key`,
// searched up to the next text line, or to the topic's end when `onwards` is
// not 0. out holds VEKT_VALUE_UNITS units. 0; 1 none (position unchanged).
int Vekt_Getprfx(VektBook* book, VektSearch* search, const char* key, VektWchar* out, uint16_t onwards);
// The text after the first blank behind `key` on the next line that starts
// with it, searched up to the next text line. out holds VEKT_VALUE_UNITS
// units. 0; 1 none, also for a matching line without a blank after the key
// (back at the text line where the search began).
int Vekt_Getcsum(VektBook* book, VektSearch* search, const char* key, VektWchar* out);
// The word of entry n of the search's id list (the ids of the last term
// looked up) into out (VEKT_WORD_UNITS units, terminated). `mode` is not
// used. 0; 1 for n not below the id count or a null search.
int Vekt_nxtspcl(VektBook* book, VektSearch* search, uint16_t n, VektWchar* out, uint16_t mode);

// -- Topic ids.
// A topic's id is the rest of its heading line "SH<id>". Ids are compared
// without regard to case, and only whole: "1.2" never finds the topic "1.20".
// Positions on line 1 of the topic whose id is `id` (0-terminated wide text;
// only its first 60 characters count, the caller's text is not changed).
// "header", "first" and "last" (any case) name topic 0, topic 1 and the last
// topic. Frame "Vekt_Settpcid". 0 positioned; 1 an empty id or no topic with
// it (position unchanged); -1013 no memory, line-reading and page codes.
int Vekt_Settpcid(VektBook* book, const VektWchar* id);
// The current topic's id into out (VEKT_VALUE_UNITS units, terminated):
// "HEADER" for topic 0, else the value of its "SH" control line. The position
// is kept. Frame "Vekt_Gettpcid". 0; 1 the topic has no "SH" line (out
// empty); line-reading and page codes.
int Vekt_Gettpcid(VektBook* book, VektWchar* out);

// ---- Search objects ---------------------------------------------------------
// A search object holds one query against one open book; it belongs to that
// book, which must stay open while the search is used.

// One caller expansion of a query term word: `count` alternatives, 0-terminated
// wide texts stored one after the other at `alternatives`, for the term word
// whose token starts at query offset `start`. An alternative of one word is an
// extra form of that word; one of several words makes the term an OR of the
// original and a copy with the word replaced by the alternative's words.
struct VektExpansion {
  uint16_t count;
  uint8_t start;
  uint8_t reserved;
  const VektWchar* alternatives;
};

// The query record the caller fills (read, never written).
struct VektQuery {
  const VektWchar* text;  // wide query text, at most 255 units
  int16_t expansionCount;
  const VektExpansion* expansions;  // may be null when the count is 0
  uint8_t mode;                     // 1 exact, 2 exact any case, 3 fuzzy, 4 region-weighted
                                    // (version 3 books; else as 3), 5 fuzzy forms in exact phrase order
  uint8_t where;                    // line classes where hits count: 0x02 index entries,
                                    // 0x04 titles, 0x08 text
  uint8_t rank;                     // 1 hits by importance, 0 in book order
  uint8_t combine;                  // 1 operators combine by set rules, else weighted rank merge
  uint8_t keepCommon;               // 1 common words are kept (modes 3 and 4)
  uint8_t library;                  // option for the library search
  uint8_t unused[2];
};

// Optional restriction to a set of topics. Always passed; count 0 = no filter.
// Topic t takes part when t < count and bit 0x80 >> (t & 7) of byte t / 8 is set.
struct VektTopicFilter {
  uint16_t count;
  const uint8_t* bits;
};

// One entry of the caller's search history. A query word made of the history
// marker character and decimal digits refers to entry n (from 1).
struct VektHistEntry {
  const VektWchar* text;  // the earlier query
  VektSearch* search;     // its search object, or null
};

// A new empty search object for the book in *out (mode 3, all line classes,
// no filter, no tree). Result 0; -1013 when memory is exhausted (*out unset).
int Vekt_Srchinit(VektBook* book, VektSearch** out);

// Frees a search object and everything it owns. Result 0; 1 when `search` is
// not a live search object (already freed, freed by Vekt_Close of its book,
// or never one): nothing is freed and neither handle is read.
int Vekt_Srchclose(VektBook* book, VektSearch* search);

// ---- Spelling aid and synonyms -----------------------------------------------
// Both take the query word at a cursor index of a wide query text (a negative
// index: none; beyond the end: the last character) and write their words into
// `list` as counted wide strings, each followed by a 0 unit, never past
// listUnits units; *count the words written. `mark` (1 + text length bytes,
// 256 at most, or null) gets the text length, then 1 under the word's
// characters. No word, or a word with a wildcard: count 0, result 0.
// Results: 0; 12208 an unclosed quote; 12001 a handle that is not an open
// book; codes raised below (printed with the entry's name).
//
// Spelling aid (frame "Vekt_Splaid"): the book's words that look like the
// word (same or a similar first letter, similar letters in a similar order)
// and that a search in `mode` (1 to 5) finds, best first; in mode 1 case
// variants too.
int Vekt_Splaid(VektBook* book, const VektWchar* text, int16_t cursor, uint16_t mode, uint16_t* count,
                VektWchar* list, uint32_t listUnits, uint8_t* mark);
// Synonym aid (frame "Vekt_Synaid"): the word itself (lower case), then its
// synonyms from the book's lexicon, without those holding a blank or a
// hyphen and without repeats. Without a lexicon: the word alone.
int Vekt_Synaid(VektBook* book, const VektWchar* text, int16_t cursor, uint16_t* count, VektWchar* list,
                uint32_t listUnits, uint8_t* mark);
// Synonym aid for a language without a book (frame "Vekt_Libsyn"): language
// is a row of the language table (0 English, 1 Brazilian Portuguese, 2
// Canadian French, ... 22; the dictionary is looked for in the current
// working folder). 12211 for a row beyond the table; 12103 no live session.
int Vekt_Libsyn(VektSession* session, const VektWchar* text, int16_t cursor, uint16_t language,
                uint16_t* count, VektWchar* list, uint32_t listUnits, uint8_t* mark);

// ---- References and associations ---------------------------------------------
// Not available on a library index (-12307, printed). A raised code is
// printed with the entry's name and returned negated; 12001 (negated) for a
// handle that is not an open book.
//
// Positions the book so that the next line read is the reference line
// "SR" + id (the wide, 0-terminated id; whole topics are searched). Frame
// "Vekt_Reflink". 0, or 1 when no such line exists (position unchanged).
int Vekt_Reflink(VektBook* book, const VektWchar* id);
// Collects the lines associated with the word at the cursor of a wide query
// text: lines whose first word begins with "SRLEN" (flag 0x01, kind score
// 80), "SRMSG" (0x02, 40), "SRGLS" (0x04, 20) or "SI" (0x08, 10), exact
// case, that hold the word (a mode 3 search in index entries and text); each
// scored kind + 9 - the best match class of its hit words (1 the word as
// asked, 2 another case, 3 a related form). At most 255 lines are kept.
// *count the lines; mark as for the aids (1 + text length bytes). Frame
// "Vekt_Associate". 0; 1 none (also no word, or a wildcard word); 12208 an
// unclosed quote. The reading position is kept.
int Vekt_Associate(VektBook* book, const VektWchar* text, int16_t cursor, uint16_t flags, int16_t* count,
                   uint8_t* mark);
// The same for a whole phrase (wide, 0-terminated, at most 255 units).
// Frame "Vekt_Assocmw". 0, or 1 none.
int Vekt_Assocmw(VektBook* book, const VektWchar* phrase, uint16_t flags, int16_t* count);
// Positions the book before the next associated line, best score first (n 0:
// the best not yet taken; n > 0: the n-th from the read cursor). Frame
// "Vekt_Nxtassoc". 0, or 1 when none is left.
int Vekt_Nxtassoc(VektBook* book, uint16_t n);

// ---- Library search ----------------------------------------------------------
// One query over a library index (its member books ranked
// from the index alone, or opened and searched when the query needs a closer
// look) and any number of addendum books searched one by one.
// An addendum book: status is written (12003 when it cannot be opened).
struct VektLibBook {
  uint16_t status;
  const char* path;   // NUL-terminated file name
  uint16_t bookId;    // reported for the book
  VektLibBook* next;  // null at the end
};
// The library index. Index-book numbers (the values of the group table) name
// entries of the id and path tables; index groups d (1 to the index's book
// count D) name entries of the group table and bits of the selection.
struct VektLibIndex {
  const char* path;              // file name of the library index
  uint16_t consider;             // the most selected books of the index that are scored
  const uint8_t* selection;      // bit 0x80 >> (d % 8) of byte d / 8 (D / 8 + 1 bytes); null = all
  const uint16_t* idTable;       // book ids by index-book number (tableSize entries)
  uint16_t* candTable;           // written: entry k (1 to consider) the k-th scored book's
                                 // index-book number; consider + 1 entries
  const uint16_t* groupTable;    // index-book numbers by index group (groupSize entries)
  const char* const* pathTable;  // file names by index-book number (tableSize entries);
                                 // a null entry: the book is not at hand
  uint16_t status;               // written: 12213 index not opened, 12211 its lexicon not
                                 // loaded, or the code of a failed index search
  uint16_t tableSize;            // entries of idTable and pathTable
  uint16_t groupSize;            // entries of groupTable
};
struct VektLibrary {
  uint16_t addCount;  // addendum books (the list may end earlier)
  VektLibBook* addenda;
  uint16_t indexCount;  // 0 = no library index
  VektLibIndex* index;
};
// Runs the query (parsed by version 2 rules) over the library and writes the
// ids of the books with hits, highest weight first (equal weights in either
// order), at most idCap of them into bookIds; *bookCount their number. The
// query's `library` byte is the candidate option: 0 takes the index's
// ranking for a one-word query; 9 stops at the first candidate book that
// gives a hit; a query with an operator or a multi-word comma group opens
// the candidate books at hand and searches them. Out3 and out4 are set to 0.
// Printed on stderr: "Error processing search index <path> -- xopen
// failed", "... -- open or search failed", "... -- addenda search  failed".
// Frame "Vekt_Libsearch". Result 0; 1013 no memory; 12103 no live session;
// 12204 missing query or library, or a parse failure (and the parser's
// 12205 to 12210); 12214 more library hits than books; a code that stopped
// an addendum book's search.
int Vekt_Libsearch(VektSession* session, const VektQuery* query, VektLibrary* library, uint16_t* bookCount,
                   uint16_t* bookIds, uint16_t idCap, uint16_t* out3, uint32_t* out4);
// Spelling aid over the library's index (frame "Vekt_Libsearch"; the index
// opened for library search, its selection as the record says): the index's
// words that look like the word at the cursor, best first (no search checks
// them), written as Vekt_Splaid writes. Result 0; 12213 no index or it cannot
// be opened; 12208; 12103. The index record's status gets 12211 when its
// lexicon cannot be loaded.
int Vekt_Libsplaid(VektSession* session, const VektWchar* text, int16_t cursor, VektLibrary* library,
                   uint16_t* count, VektWchar* list, uint32_t listUnits, uint8_t* mark);

// ---- Query language ---------------------------------------------------------
// Query language: terms are words separated by blanks (a phrase) or commas
// (alternative phrase groups of one term); the session's operator words join
// terms (NOT binds tightest, then AND, then OR; all left to right) and
// parentheses group them. '*' matches any run of characters, '?' one character.
// An apostrophe quotes the next character ('x'): a quoted operator word, '(',
// ')' or ',' is taken as a word; two apostrophes stand for one apostrophe.
// Query errors: 12204 syntax error (printed as "yyerror: <reason>:"), 12205 a
// word longer than 60 characters, 12206 more than 64 words, 12207 a query (or
// its expansion) longer than 255 units, 12208 a quoted operator word without
// its closing quote, 12209 a term other than one history reference in a query
// with a history, 12210 a history reference beyond the history.

// Writes `query` to `out` with every history reference #n replaced by
// "(" + entry n's query text + ")"; operator words come out with one blank on
// each side. `marker` is the history marker character (compared in lower case).
// `out` must hold at least 256 units (255 and the terminator). Result 0;
// +12204 to +12210 as above; -1013 (printed) when memory is exhausted.
int Vekt_ExpndStr(VektSession* session, const VektWchar* query, VektWchar* out, uint16_t historyCount,
                  const VektHistEntry* history, uint16_t marker);

// ---- Search and hits --------------------------------------------------------

// Runs a query against the book. Frame "Vekt_Search".
//   query      the query record (text of at most 255 units, mode 1 to 5,
//              where-flags, rank and combine flags, options)
//   filter     topics to search (count 0, a null bitmap or a null record:
//              every topic)
//   hitLimit   with a filter, the most candidate records a term may have
//              (0: no limit)
//   hitCount   out: hit topics (a ranked search keeps the 400 best); with
//              +12215 the candidate total of the term over the limit; else 0
//   out        out: the search object, see below; must not be null
//   history    historyCount earlier queries that the query may refer to as
//              marker + number (#1, #2, ...); marker compared in lower case
//   extra1, extra2  set to 0 (may be null)
// Results and who frees *out:
//    0      hits found: *out is the search, before its first hit; the caller
//           walks it and frees it with Vekt_Srchclose. No hit: result 0,
//           *hitCount 0 and *out null (nothing to free).
//    1      the query holds no word (only blanks and * ? , | & ! ( )):
//           *out is an empty search object; free it with Vekt_Srchclose.
//   +12204 to +12210  a query error (+12204 also for a mode outside 1 to 5);
//   +12215  a filtered term has more candidates than hitLimit (version 3
//           books: more occurrences than hitLimit x 5 / 8); *hitCount is
//           that term's total as the limit measures it (at most 65535), to
//           choose a new limit by;
//   +12216, +12218, +12219  a version 3 hit offset has no line, topic or
//           record (damaged offsets);
//   +12218, +12222  a hit topic cannot be positioned or ranked:
//           *out null in each of these cases (the search was freed).
//   Version 3 books are searched through their occurrence lists: a term's
//   candidates are the positions where one of its comma groups occurs
//   (every word within one position step; phrases are confirmed on the
//   line), and mode 4 (region-weighted) ranks index entries over titles
//   over text; a line's tag word (a heading's "sh.N" for "s*") is no hit.
//   A book whose header names no occurrence lists finds nothing.
//   <0     a raised error (printed "VEKT Error: Vekt_Search : <code>"):
//           *out is the search object without results when it was already
//           created (free it with Vekt_Srchclose), else null.
//   A query longer than 255 units gives +12207 and creates nothing; a null
//   `out` gives -12204 (printed) and creates nothing.
int Vekt_Search(VektBook* book, const VektQuery* query, const VektTopicFilter* filter, uint16_t hitLimit,
                uint16_t* hitCount, VektSearch** out, uint16_t historyCount, const VektHistEntry* history,
                uint16_t marker, uint16_t* extra1, uint32_t* extra2);

// -- Walking the hits and highlight masks.
// A search from Vekt_Search is walked topic by topic (in order of importance
// when it was ranked, else in book order; the header topic, topic 0, is never
// a hit topic) and line by line, through the records that hold hits; a line's
// hit words are those that match a term of the query as a whole phrase, in
// the mode's window (mode 3: within 5 tokens, mode 4: up to a sentence end in
// text and titles; modes 1, 2 and 5: adjacent and in query order), a phrase
// at a text line's end going on into the next text line. A line is a hit line
// when any term below an AND or OR matches it; the second part of an AND NOT
// never counts, and a line's tag word is never a hit word. A search without
// hits (an empty one, one straight from Vekt_Srchinit) and a handle that is
// not a live search of this book walk as "no hits" (result 1).
// Mode 4 of a version 3 book counts a term's words by their position offsets,
// which a phrase need not confirm: a topic in which some line matches as
// above is walked by those lines alone; only a topic it listed in which no
// line does (a repeated word, words in lines far apart) shows, on each line,
// every word of a term that the line holds. Each topic's way is decided the
// first time the walk meets it and kept in the search.
// Errors: -12202 a hit line that cannot be found or matched again; line and
// page codes of the reading entry points; all printed with the frame name.

// Moves to the next hit topic, on its line 1. restart 1 starts again from
// the first hit topic; toFirstHit 1 positions before the topic's first hit
// line instead, so that the next Vekt_Getln reads it. Frame "Vekt_Nxtht".
// 0 positioned; 1 no further hit topic (a book-order walk starts again with
// the next call, a ranked one only with restart);
// +12218 the topic cannot be positioned; -12202 its hit line cannot be found
// again (a ranked walk reports either once and goes on with the next listed
// topic at the next call). The hit line of a
// region-weighted (mode 4) search of a version 3 book is found by its
// position offset; where that line shows no hit, the topic's first hit line
// stands for it.
int Vekt_Nxtht(VektBook* book, VektSearch* search, uint16_t restart, uint16_t toFirstHit);
// Positions before the next line with hits, the line that would be read
// next included (read a hit line before asking for the one after it), in the
// current topic only when thisTopicOnly is 1, else in this or a later topic.
// Frame "Vekt_Nxthl". 0 positioned; 1 none (position unchanged).
int Vekt_Nxthl(VektBook* book, VektSearch* search, uint16_t thisTopicOnly);
// Positions before the closest line with hits before the position (in an
// earlier topic, or in this one at an earlier text line), in the current
// topic only when thisTopicOnly is 1; topics outside the search's topic
// filter are passed over. Frame "Vekt_Prevhl". 0 positioned; 1 none
// (position unchanged); +12218 a topic cannot be positioned.
int Vekt_Prevhl(VektBook* book, VektSearch* search, uint16_t thisTopicOnly);
// Size of a highlight mask: byte 0 and one byte per character of a line.
constexpr int VEKT_MASK_BYTES = 256;
// Highlight mask of the line rendered last for the caller, into mask
// (VEKT_MASK_BYTES bytes): the line Vekt_Getln read, or the control line
// that a later Vekt_Getctl, Vekt_Getprfx, Vekt_Getcsum, Vekt_Gettpcid or
// Vekt_Settpcid read (the topic's "SH" or "ST" line: mask[0] is then its
// length, whatever line Vekt_Getln read before). mask[0] := the line's
// length; mask[i + 1] marks character i of a hit word. marker 0 clears
// mask[1 .. length] and writes 1; a marker above 0 clears nothing and writes
// itself. Nothing but the mask is written, save the one note below: the
// position, the line read, its marks and what the search's walk keeps
// between calls stay as they were, so every later answer (of this search or
// the next on the book) is the one given without the mask, and a mask asked
// twice gives the same. A word broken at a line end (the book's variant
// table) is a hit on the line that ends in its first part and on the line
// right after it, in the same topic, which holds its second part: that
// line's mask marks the second part when the line before was matched for
// this search lately (the search keeps the last eight lines it noted so), by
// a hit-line step (Vekt_Prevhl, and the steps after it until the next
// Vekt_Getln, note nothing) or by its own mask: the mask of a line just read
// (nothing read or moved since Vekt_Getln) notes it for the next line. Asked
// after a hit-line step before the line is read, the mask answers for the
// line decoded last, which need not be the line the step found: read the
// line first. Frame "Vekt_Htmsk".
// 0 the line has hits; 1 none (mask[0] and the clearing are still written).
int Vekt_Htmsk(VektBook* book, VektSearch* search, uint8_t* mask, uint16_t marker);
// Explains the current topic's hit line: for a ranked search with
// sequential 0 the line of its hit-list entry (as Vekt_Nxtht finds it),
// else its first line with hits. *lineKind: 1 text, 2 title, 3 index entry,
// 4 reference, 0 other; *matchKind: 1 the best phrase matched exact forms
// only, else 3. The position is unchanged. Frame "Vekt_Expln". 0 with both set; 1 no hit line
// in the topic; +12218; -12202.
int Vekt_Expln(VektBook* book, VektSearch* search, uint16_t sequential, uint16_t* lineKind,
               uint16_t* matchKind);

// ---- Lexicons ---------------------------------------------------------------
// A book's lexicon (its header topic names it) selects a language and the
// dictionary file of the linguistic library, which fuzzy searches ask for
// the forms of words the book lacks. The session keeps one language loaded;
// the dictionary is found in the book's dictionary folder (Vekt_Setlexpath),
// else in the current working folder, as qim<language>.dic.

// Loads the book's lexicon into its session. Frame "Vekt_Lexopen". Result 0
// loaded (or already loaded); 1 the dictionary is missing or the library
// refused it (nothing stays loaded; searches then get no linguistic forms);
// -1013 no memory.
int Vekt_Lexopen(VektBook* book);
