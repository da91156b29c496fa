// bookformat.h - where each field of a book file lies: the header page, the
// chained tables, text pages, word-list nodes, the version 3 directories and
// offset table, and the header page of a library index. Byte offsets inside
// their page; every number in the file is big-endian. engine/README.md draws
// the same layout as tables.
//
// The test kit's writers keep their own figures on purpose, so that a book
// they write checks this reader rather than repeating it.
#pragma once

// ---- Block 0 and the header page (page 1) of a book ------------------------

constexpr unsigned kVektHdrRead = 504;  // bytes of page 1 that the open reads first

constexpr unsigned kVektHdrThreeByteIds = 8;  // u32, version 3: non-zero when 3-byte ids are used
constexpr unsigned kVektHdrVersion = 16;      // 4 EBCDIC bytes: blank '1' '.' digit
constexpr unsigned kVektHdrN1 = 20;           // u8: number of 1-byte token codes
constexpr unsigned kVektHdrN2 = 21;           // u8, version 3: first lead byte of 3-byte ids
constexpr unsigned kVektHdrPageCount = 22;    // u16 P: pages of the book
constexpr unsigned kVektHdrPostDirOffset = 26;
constexpr unsigned kVektHdrPostDirPage = 28;
constexpr unsigned kVektHdrCodeTab1 = 34;      // offset of the 1-byte-code table (N1 u16 ids)
constexpr unsigned kVektHdrMaxCacheCode = 36;  // highest code the word-number cache may hold
constexpr unsigned kVektHdrWordRoot = 38;      // offset of the word-list root node
constexpr unsigned kVektHdrX = 44;             // u16 X: last 2-byte id is X + N1 * 256 - 1
constexpr unsigned kVektHdrRoot3Page = 50;     // version 3: page of the 3-byte-id word-list root
constexpr unsigned kVektHdrT1Offset = 52;      // chained table T1: first record of each text page
constexpr unsigned kVektHdrRecordCount = 54;
constexpr unsigned kVektHdrT1Count = 56;
constexpr unsigned kVektHdrFirstTextPage = 58;
constexpr unsigned kVektHdrT2Offset = 60;  // chained table T2: first record of each topic
constexpr unsigned kVektHdrTopicCount = 62;
constexpr unsigned kVektHdrRelChain = 64;  // offset of the relation table chain
constexpr unsigned kVektHdrDate = 68;      // 8 EBCDIC bytes mm/dd/yy
constexpr unsigned kVektHdrDateSep1 = 70;  // 0x61 ('/'); 0x2F after a text-mode transfer
constexpr unsigned kVektHdrDateSep2 = 73;
constexpr unsigned kVektHdrCodePage = 76;  // u16, versions 1.1 and 1.2: host code page
constexpr unsigned kVektHdrTime = 78;      // 8 EBCDIC bytes hh:mm:ss
constexpr unsigned kVektHdrVariantPage = 86;
constexpr unsigned kVektHdrPartnerPage = 88;
constexpr unsigned kVektHdrCompoundPage = 90;
constexpr unsigned kVektHdrGroupDirOffset = 92;  // version 3 from here on
constexpr unsigned kVektHdrKeyDirOffset = 94;
constexpr unsigned kVektHdrKeyDirPage = 98;
constexpr unsigned kVektHdrRangeEnd0 = 122;  // u16: last position offset of the header range
constexpr unsigned kVektHdrRangeEnd1 = 124;  // u16: index entries
constexpr unsigned kVektHdrRangeEnd3 = 126;  // u32: titles
constexpr unsigned kVektHdrRangeEnd8 = 130;  // u32: text
constexpr unsigned kVektHdrOffTablePage = 138;
constexpr unsigned kVektHdrTagRanges = 140;  // 5 pairs of u32 {first, last} word id, by tag prefix
constexpr unsigned kVektHdrTagRangeSize = 8;
constexpr unsigned kVektHdrV3RelPage = 180;
constexpr unsigned kVektHdrFieldsEnd = 182;  // the first parts of tables may start here

// Version field bytes (EBCDIC).
constexpr unsigned char kVektVersionBlank = 0x40;
constexpr unsigned char kVektVersionOne = 0xF1;
constexpr unsigned char kVektVersionDot = 0x4B;  // then F0 1.0, F1 1.1, F2 1.2, F3 1.3
constexpr unsigned char kVektDateSep = 0x61;     // '/' in EBCDIC
constexpr unsigned char kVektDateSepPc = 0x2F;   // '/' after a text-mode transfer

// ---- Parts of chained tables and paged lists ----------------------------------
// T1, T2, the relation chain, the version 3 directories, the offset table and
// the engine's own record lists all begin each part (or page) with these.

constexpr unsigned kVektPartCount = 0;    // u16 entries in this part
constexpr unsigned kVektPartNext = 2;     // u16 page of the next part, 0 = last
constexpr unsigned kVektPartEntries = 4;  // the entries

// ---- Text pages ---------------------------------------------------------------

constexpr unsigned kVektTextUsed = 2;     // u16 used length, these 4 bytes included
constexpr unsigned kVektTextRecords = 4;  // records follow one another

// ---- Posting directory and posting pages (versions 1 and 2) ---------------------

constexpr unsigned kVektPostDirCount = 0;  // u16 entries
constexpr unsigned kVektPostDirEntries = 4;
constexpr unsigned kVektPostDirEntry = 5;  // an entry: u16 posting page, u16 its first id, 1 byte
constexpr unsigned kVektPostDirFirstId = 2;
constexpr unsigned kVektPostUsed = 2;     // posting page: u16 used length, these 4 bytes included
constexpr unsigned kVektPostRecords = 4;  //   records {length, id delta, posting bytes}

// ---- Relation, variant and partner tables (chained parts) -----------------------

constexpr unsigned kVektRelEntry2 = 4;     // relation entry of versions 1, 2: u16 id, u16 related id
constexpr unsigned kVektRelEntry3 = 6;     // version 3: 3-byte fields
constexpr unsigned kVektVariantEntry = 6;  // u16 key, then the ids of its two parts:
constexpr unsigned kVektVariantEnd = 2;    //   u16 the part that ends a line,
constexpr unsigned kVektVariantStart = 4;  //   u16 the part that starts the next
constexpr unsigned kVektPartnerEntry = 4;  // u16 id, u16 its partner
constexpr unsigned kVektPartnerOther = 2;

// ---- Compound table (double-byte books): pages of chained parts ------------------

constexpr unsigned kVektCompoundEntry = 6;   // u16 id of the compound, then its parts:
constexpr unsigned kVektCompoundFirst = 2;   //   u16 the first,
constexpr unsigned kVektCompoundSecond = 4;  //   u16 the second

// ---- Word-list nodes ------------------------------------------------------------

constexpr unsigned kVektNodeLevel = 0;  // u8 level (0 = leaf)
constexpr unsigned kVektNodeEnd = 2;    // u16 length of the node, these 4 bytes included
constexpr unsigned kVektNodeEntries = 4;

// ---- Version 3 directories, offset table ------------------------------------------

constexpr unsigned kVektKeyBytes = 3;       // key-directory entry: a 3-byte word id
constexpr unsigned kVektKeyLeafEntry = 8;   // key leaf entry: 3-byte id, 1 byte, then
constexpr unsigned kVektKeyLeafPage = 4;    //   u16 page and
constexpr unsigned kVektKeyLeafOffset = 6;  //   u16 offset of the occurrence record
constexpr unsigned kVektGroupEntry = 12;    // group-directory entry g, last position offset of
constexpr unsigned kVektGroupEnd0 = 0;      //   u16 the group's header range,
constexpr unsigned kVektGroupEnd1 = 2;      //   u16 its index entries,
constexpr unsigned kVektGroupEnd3 = 4;      //   u32 its titles,
constexpr unsigned kVektGroupEnd8 = 8;      //   u32 its text; entry 1 (the statistics
                                            //   record) holds the position count here
constexpr unsigned kVektOffEntry = 16;      // offset-table entry, one per record: u32 columns
constexpr unsigned kVektOffTitle = 0;       //   first position offset of the titles,
constexpr unsigned kVektOffIndex = 4;       //   of the index entries,
constexpr unsigned kVektOffText = 8;        //   of the text

// ---- Header page of a library index ----------------------------------------------

constexpr unsigned kVektBkiVersion = 4;  // 3 EBCDIC bytes '1' '.' digit (F2 or F3)
constexpr unsigned kVektBkiDate = 8;     // 8 EBCDIC bytes mm/dd/yy
constexpr unsigned kVektBkiDateSep1 = 10;
constexpr unsigned kVektBkiDateSep2 = 13;
constexpr unsigned kVektBkiTime = 16;  // 8 EBCDIC bytes hh:mm:ss
constexpr unsigned kVektBkiCodePage = 24;
constexpr unsigned kVektBkiPageCount = 26;
constexpr unsigned kVektBkiN1 = 32;  // u8
constexpr unsigned kVektBkiCodeTab1 = 34;
constexpr unsigned kVektBkiMaxCacheCode = 36;
constexpr unsigned kVektBkiWordRoot = 38;  // library mode 1
constexpr unsigned kVektBkiX = 44;
constexpr unsigned kVektBkiT1Offset = 46;
constexpr unsigned kVektBkiRecordCount = 48;
constexpr unsigned kVektBkiFirstTextPage = 50;
constexpr unsigned kVektBkiT1Count = 52;
constexpr unsigned kVektBkiT2Offset = 54;
constexpr unsigned kVektBkiTopicCount = 56;
constexpr unsigned kVektBkiWordRoot3 = 64;  // library mode 2 (3-byte ids)
constexpr unsigned kVektBkiRelDir = 88;     // first part of the relation directory
constexpr unsigned kVektBkiRelLeaf = 90;    // first relation leaf page
constexpr unsigned kVektBkiV3RelPage = 94;
constexpr unsigned kVektBkiGroupDir = 96;  // first part of the group directory
constexpr unsigned kVektBkiBooks = 98;     // book count + 1
constexpr unsigned kVektBkiKeyDir = 112;
constexpr unsigned kVektBkiKeyLeaf = 116;

constexpr unsigned kVektBkiRelEntry = 6;  // relation leaf entry: 3-byte id, 3-byte related id
