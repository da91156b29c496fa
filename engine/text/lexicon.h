// lexicon.h - lexicons and the linguistic library: which lexicon and language
// a book uses, which dictionary file that opens, and the control blocks
// through which the session starts, asks and ends the library (NlpEntry).
//
// The session owns its linguistic state: a primary control block that serves
// every request, a second block allocated and freed with it, and the input
// descriptor shared by all requests (null until a dictionary is open). A block
// owns the buffers its pointer fields name (path, output area, descriptor).
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/book.h"
#include "storage/session.h"

constexpr uint8_t kVektNoLanguage = 255;   // unknown / nothing loaded
constexpr unsigned kVektLanguages = 23;    // rows of the language table
constexpr size_t kVektLangWordBytes = 5;   // a language word and its terminator
constexpr size_t kVektDicFolderMax = 259;  // a longer dictionary folder is refused
constexpr size_t kVektDicPathBytes = 257;  // path buffer handed to the library
constexpr unsigned kVektFormsCap = 52;     // room of a fuzzy-form list, its 0 included

// Results of the load and of the dictionary steps.
enum : int { VEKT_LEX_OK = 0, VEKT_LEX_NOTHING = 1, VEKT_LEX_FAILED = VEKT_E_DICMISSING };

// Language number of a lexicon name (session code page; exact case for the
// name groups): 0 to 22, or 255 when unknown (also for a null name).
uint8_t Vekt_langclass(VektSession* s, const char* name);

// Row of a language word (first column of the table, exact), or 255. out
// (kVektLangWordBytes) receives the row's word, or "" when there is none.
uint8_t Vekt_langlookup(VektSession* s, const char* word, char* out);
// The language word of a row ("ENGL" for row 0); "" for a row beyond the table.
const char* Vekt_langword(uint8_t row);

// Dictionary name of a lower-case lexicon name ("qatus" -> "qimengl") into out
// (outBytes). False when the name is empty, holds anything but ASCII letters
// and digits (it becomes part of a file name), or does not fit.
bool Vekt_dicname(const char* lowerName, char* out, size_t outBytes);

// Path of a dictionary: folder (null or empty: the current working folder),
// a '/' unless the folder ends with one, the name and ".dic"; the file must
// open for reading. 0 with the path in out (kVektDicPathBytes), or 4 (folder of
// 260 characters or more, path too long, file missing).
int Vekt_dicpath(const char* dicName, const char* folder, char* out);

// Finds the dictionary of a lower-case lexicon name, starts the library on
// `block` and opens the dictionary. 0 (the new descriptor in *input), 4 when
// the name, the file, the start or the open fails, 1 when flag is 0 (nothing
// done). Throws std::bad_alloc when memory is exhausted; whatever the block
// holds by then stays there for Vekt_dicclose.
int Vekt_dicopen(const char* lowerName, const char* folder, int flag, NlpBlock* block, NlpInput** input,
                 int sessionCodePage);

// Close and end calls on the block (statuses not read), then frees its
// descriptor, output area, path buffer and the block itself. 0. Null: nothing.
int Vekt_dicclose(NlpBlock* block);

// Loads the book's lexicon into its session (the searches call it): 0 loaded,
// or the session already holds the book's language; 4 the dictionary is
// missing or refused. A failed load keeps nothing, so the next request tries
// again. Classifies the book's language on first use. Raises 1013.
int Vekt_lexload(VektSession* s, VektBook* b);

// Closes and frees both control blocks and the descriptor and sets the loaded
// language to 255. Safe on a session that holds nothing; session close calls it.
void Vekt_lexfree(VektSession* s);

// One request on the session's primary block. kind 1: analyse (function 17);
// kind 2: synonyms (function 5, output area cleared first). input: a length
// byte and that many bytes. Returns the status character; the library's answer
// is in the output area (Vekt_nlpoutput). Requires a loaded dictionary.
enum : int { VEKT_NLP_ANALYSE = 1, VEKT_NLP_SYNONYMS = 2 };
uint16_t Vekt_nlpcall(VektBook* b, int kind, const uint8_t* input);
// The primary block's output area (4096 bytes), or null.
const uint8_t* Vekt_nlpoutput(VektSession* s);

// Word numbers of the book's families whose words the library gives as forms
// of a counted wide word: first word number of each form found in the word
// list, in the library's order (a form given twice is listed twice), then 0.
// list holds cap entries (the 0 included). Nothing loaded: just the 0. Raises
// 12304 when the library refuses the analysis.
void Vekt_fuzzyforms(VektSession* s, VektBook* b, uint32_t* list, size_t cap, const VektWchar* word);

// Synonyms of a counted wide word as counted wide strings one after the other,
// ended by a 0 count, in list (listUnits units; synonyms that do not fit are
// left out). copy (word count + 2 units) receives the word, counted and
// 0-terminated. Synonyms with a blank or a hyphen are left out. Raises 12305
// when the library refuses.
void Vekt_synonyms(VektSession* s, VektBook* b, const VektWchar* word, VektWchar* list, size_t listUnits,
                   VektWchar* copy);

// 0 when none of the len bytes is 0x40 or 0x60 (host blank, hyphen), else 1 +
// the index of the first such byte.
int Vekt_synok(const uint8_t* text, size_t len);

// Word-significance test of a term word: every word is significant (1).
int Vekt_wordsig(VektBook* b, const VektWchar* chars, unsigned length);
