// postings.h - first pass of a version 1/2 term evaluation: the postings of the
// term's word ids become record bitmaps, each comma group becomes the records
// in which it can occur, and every group gets a weight from how rare it is.
// The resulting candidate bitmap (the search's hit bitmap) is what the topic
// ranking reads.
//
// Book data read here (big-endian):
//   posting directory  in the header page at the offset in header bytes 26-27
//                      when header bytes 28-29 hold 0, else at byte 0 of that
//                      page: {u16 count n, 2 bytes, n entries of 5 bytes
//                      {u16 posting page, u16 first id, 1 byte}} by first id.
//   posting page       {2 bytes, u16 used length, records from byte 4}; a
//                      record is a length prefix L, then L bytes: an id delta
//                      (length-prefix coding; the first record's predecessor
//                      is the directory entry's first id) and the posting:
//                        255 + bitmap bytes   records by bit, 0x80 of byte 0
//                                             being record 0
//                        254 + values         every record 1..R but these
//                        other                the records that hold the id
//                      Values are gaps added to a running record number from
//                      0; a byte 253 adds 3328, the rest is one value in the
//                      length-prefix coding.
//
// Postings are outside input. A damaged posting raises, on the book's frame:
//   12016  a directory that does not fit its page
//   12013  a posting page whose used length passes 4096
//   12014  a record whose length prefix or bytes pass the used length
//   12019  a posting that passes its record, names a record beyond the
//          record count, or a bitmap longer than the book's record map
// Page and pool errors are raised with their own codes; 1013 when a bitmap
// cannot be allocated. Every bitmap here is a record bitmap of the book's
// recMapBytes ((record count + 8) / 8) bytes, record r at byte r / 8 under
// mask 0x80 >> (r & 7).
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"
#include "storage/session.h"

// Term words a comma group can hold (every word of a term at most).
constexpr unsigned kVektGroupWords = 64;
// Gap step of the byte 253 in a posting's value list.
constexpr unsigned kVektGapStep = 3328;

// Evaluates the search's current term (term words, word count and the ids the
// caller added already): collects and sorts the ids, builds the candidate
// bitmap and ranks the candidate topics into the search's hit list, setting
// topic bits in topicBits (topic count / 8 + 1 bytes, zeroed by the caller).
// Result 0 (*hitsOut = hit count, 0 when nothing qualifies); 12215 when the
// search has a topic filter, hitLimit is not 0, the search is not in library
// mode and the term has more than hitLimit candidate records (*hitsOut = that
// count); or the ranking's code (12218, 12222; *hitsOut = 0).
int Vekt_evalterm(VektSession* session, VektBook* book, VektSearch* search, uint16_t hitLimit,
                  uint16_t* hitsOut, uint8_t* topicBits);

// Builds the search's hit bitmap as the term's candidate bitmap (a former one
// is freed) and returns the candidate count: the sum of the groups' counts,
// held at 0xFFFF. Sets every term word's document frequency, ignored flag,
// needed count, and each group's weight.
uint16_t Vekt_prefilter(VektSession* session, VektBook* book, VektSearch* search);

// Clears bitmap and ORs into it the postings of term word `word`'s ids that
// are read (id-list flags 0x80 or 0x08); their counts are added to the word's
// document frequency (held at 0x7FFF).
void Vekt_termlines(VektSession* session, VektBook* book, VektSearch* search, unsigned word, uint8_t* bitmap);

// ORs the posting of a 2-byte id into bitmap; result the number of records it
// names (0 when the id has no posting). A 254 posting leaves the records it
// lists as they were.
uint16_t Vekt_postings(VektSession* session, VektBook* book, uint16_t id, uint8_t* bitmap);

// The candidate records of one comma group, term words first .. end - 1
// (1 to 64 of them) whose bitmaps are wordBitmaps[0 .. end - first - 1] in
// word order, into groupBitmap. A record is a candidate when the group's
// needed words all occur in it, or when they occur split over it and the
// record before it in the same topic (then the record of the group's rarest
// word is the candidate). Sets the group's flags 0x02 and 0x10, its needed
// count (`usable`) and the weight of its first word: L(record count / count),
// L being the bit length with L(0) = L(1) = 1; 1 for no candidates. In modes
// 3 to 5, unless the search keeps common words, a word that occurs in more
// than 4 times as many records as the group's rarest word and in more than
// one eighth of the records is not needed. Result: the candidate count.
uint16_t Vekt_groupfilter(VektSession* session, VektBook* book, VektSearch* search,
                          uint8_t* const* wordBitmaps, unsigned first, unsigned end, uint8_t* groupBitmap);
