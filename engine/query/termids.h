// termids.h - term words to word ids: the search's id list for one term, with
// case variants, related forms (relation tables and the lexicon), line-split
// parts (variant table) and partner ids, sorted and marked for the mode.
//
// Book tables read here (big-endian, chained parts {u16 count, u16 next page
// (0 ends), entries}):
//   relation table   first part in page 1 at header bytes 64-65; entries
//                    {A, B} of 2-byte ids (version 3: 3-byte fields), sorted
//                    by A: A relates to B.
//   v3 relation      first part at offset 0 of the page in header bytes
//                    180-181; 6-byte entries as above.
//   variant table    from offset 0 of the page in header bytes 86-87; entries
//                    {key, line-end part, line-start part}, sorted by key.
//   partner table    from offset 0 of the page in header bytes 88-89; entries
//                    {a, b}, a pair relating a and b both ways.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"
#include "storage/wordlist.h"

// Id-list entry flags.
enum : uint8_t {
  VEKT_ID_ASKED = 0x01,      // the family member in the asked case (mode 1)
  VEKT_ID_CASE = 0x02,       // a case variant (mode 2)
  VEKT_ID_RELATED = 0x04,    // a related form (modes 3 and above)
  VEKT_ID_PART = 0x08,       // a part from the variant table
  VEKT_ID_FIRSTPART = 0x10,  // with 0x08: the line-end (first) part
  VEKT_ID_BOTH = 0x20,       // added both as a variant part and otherwise
  VEKT_ID_BASE = 0x80,       // the base word of its case family
};

constexpr unsigned kVektRelMax = 49;                          // ids of a related list
constexpr unsigned kVektRelList = kVektRelMax + 1;            // with its 0 terminator
constexpr unsigned kVektIdStep = 6000 / sizeof(VektIdEntry);  // growth of the id list
constexpr unsigned kVektVariantsMax = 32;                     // variant triples per term

// Mask of the flags the mode wants: 0x01 (mode 1), 0x03 (mode 2), 0x07 (3+).
uint8_t Vekt_wantmask(unsigned mode);

// Fills the id list for the current term's words (search->termWords), each
// entry tagged with its term word's index, and writes the end mark.
void Vekt_termids(VektBook* b, VektSearch* s);
// Sorts the list by id (shell sort; equal ids keep the order it gives) and
// sets wanted = 1 on the entries whose flags fit the mode.
void Vekt_sortids(VektBook* b, VektSearch* s);

// The two lookups of a counted word or pattern; `related` is scratch room of
// kVektFormsCap entries (lexicon.h).
void Vekt_exactids(VektBook* b, VektSearch* s, const VektWchar* word, uint32_t* related);
void Vekt_wildids(VektBook* b, VektSearch* s, const VektWchar* pattern, uint32_t* related);

// A case family; `base` adds 0x80 to its base word; `pattern` (counted, or
// null) selects the members in mode 1.
void Vekt_addrun(VektBook* b, VektSearch* s, const VektWordRef& r, uint8_t flags, bool base,
                 const VektWchar* pattern);
// The family of each id of a 0-terminated list.
void Vekt_addruns(VektBook* b, VektSearch* s, const uint32_t* list, uint8_t flags, bool base);
// Each id's family, its reverse relations and the first of its forward ones.
void Vekt_addrelated(VektBook* b, VektSearch* s, const uint32_t* list, uint8_t flags);
// One id with its variant parts and its partner's family.
void Vekt_addid(VektBook* b, VektSearch* s, uint32_t id, uint8_t flags);
// Appends one entry, or merges the flags into the same id of the current term
// word. Raises 1013 when the list cannot grow.
void Vekt_idput(VektBook* b, VektSearch* s, uint32_t id, uint8_t flags);
// Id bytes as the id list holds them: a 2-byte id fills the first two bytes,
// the third is 0.
void Vekt_idbytes(uint32_t id, uint8_t out[3]);
// Puts the variant-table parts of an id (line-end part | 0x18, line-start
// part | 0x08). Raises 12212 when the term's variant buffer is full.
void Vekt_addvariants(VektBook* b, VektSearch* s, uint32_t id, uint8_t flags);
// Appends the variant-table entries of an id to the search's variant buffer;
// the number appended. Raises 12212 when the buffer is full.
unsigned Vekt_variants(VektBook* b, VektSearch* s, uint32_t id);
// The partner of an id from the partner table, or 0.
uint32_t Vekt_partner(VektBook* b, uint32_t id);

// The case family of a word number (first, exact = id, count); raises 12225
// when the word list does not stand on the id after the lookup.
void Vekt_caserun(VektBook* b, VektWordRef* out, uint32_t id);

// 0-terminated lists of at most kVektRelMax ids (list holds kVektRelList).
// Forward: the Bs of the entries whose A is id. Reverse: the As whose B is id.
// Result 0 when the list is not empty, else 1.
int Vekt_relfwd(VektBook* b, uint32_t* list, uint32_t id);
int Vekt_relrev(VektBook* b, uint32_t* list, uint32_t id);
// Forward relations over the version 3 relation table, at most `max` ids;
// 1 (empty list) for other versions or when there are none.
int Vekt_rel3ids(VektBook* b, uint32_t* list, unsigned max, uint32_t id);
// Build the part descriptors of the two relation tables (once per book).
void Vekt_relinit(VektBook* b);
void Vekt_rel3init(VektBook* b);

// Saves and restores the word-list cursor whole.
void Vekt_wlsave(const VektBook* b, VektWordCursor* out);
void Vekt_wlrest(VektBook* b, const VektWordCursor& saved);
