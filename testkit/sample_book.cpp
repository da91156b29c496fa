/*
 * Builds one fixed sample book model and two option sets that spread it over many small pages. The
 * same calls always give the same model, so tests and seeds built from it agree.
 */
#include "sample_book.h"

namespace testkit {

BookModel sampleBookModel(std::u16string_view title) {
    BookModel m;
    m.header = headerTopic({u"CTITLE=" + std::u16string(title), u"CAUTHOR=First Writer",
                            u"CAUTHOR=Second Writer", u"CVERSION=2.1", u"CDATE=Today", u"CREFLOW=ON"});
    m.topics.push_back(makeTopic(u"intro", u"Getting started",
                                 {u"The quick brown fox jumps over the lazy dog", u"Alpha beta gamma delta",
                                  u"A fox and a Dog walk in the park"}));
    m.topics.push_back(makeTopic(
        u"setup", u"Setting up the printer",
        {u"Connect the printer cable", u"Printers print pages quickly", u"The brown printer jumps"}));
    Topic ref = makeTopic(u"ref", u"Reference", {u"Beta reference text"});
    // Besides its text, "ref" gets one record pairing a tagged index line "SIprinter cable" with a
    // plain text line.
    ref.records.push_back({{taggedLine({u"SIprinter", u"cable"}), textLine(u"Index line for the cable")}});
    m.topics.push_back(ref);
    // Given no text lines, so the sample holds a topic with only its title.
    m.topics.push_back(makeTopic(u"empty", u"Nothing here"));
    m.topics.push_back(makeTopic(u"last", u"Last words", {u"gamma delta epsilon", u"quick quick quick fox"}));
    // No topic text holds "zeta", so it exists only in the word list.
    m.extraWords = {u"zeta"};
    return m;
}

BookOptions pagedSampleOptions() {
    BookOptions o;
    o.treeLevels = {3, 0};
    o.familiesPerLeafEntry = 2;
    o.entriesPerNode = 3;
    o.chainPartEntries = 2;
    o.recordsPerPage = 2;
    return o;
}

PostingOptions pagedSamplePostings() {
    PostingOptions p;
    p.directoryInHeader = false;
    p.idsPerPage = 6;
    // Only these two words take special posting forms; any other word is left to the default.
    p.formOf = {{u"fox", PostingForm::Bitmap}, {u"the", PostingForm::Complement}};
    return p;
}

}  // namespace testkit
