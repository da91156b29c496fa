// Relation tables as an indexer builds them: every word of a written book is
// related to its base forms among the book's words, as the linguistic library
// (libmorvane) gives them. Inflected form A relates to base B, so that the
// forward relations of a form are its bases and the reverse relations of a
// base are its forms; a fuzzy search on a word the book holds then finds its
// other forms through the table alone.
//
//   testkit::FormDictionary& d = testkit::FormDictionary::shared(
//       testkit::dictionaryPath(folder, u"LQATENGL"));   // folder/qimengl.dic
//   testkit::addWordRelations(book, d);
//
//  * Pairs join family bases (the lower-case words of the word list), so a
//    search reaches every case variant of both words. Only words made of
//    word characters alone (isWordChar) are asked; the library takes and
//    gives words in upper case, code page 500, as the engine sends them.
//  * A word is related to each base the library names that differs from it
//    and that the book holds; words the library does not know get none.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "book_tables.h"
#include "book_writer.h"

namespace testkit {

// The dictionary manifest a book of this lexicon word opens: the word after
// its leading 'L', "QAT" over its first three characters, named as the
// engine names it (QATENGL, QATUS -> qimengl.dic; QATFREN -> qimfren.dic).
std::string dictionaryPath(const std::string& folder, std::u16string_view lexiconWord);

// One dictionary opened in the linguistic library.
class FormDictionary {
public:
    // Throws std::runtime_error when the library refuses to start or to open
    // the manifest.
    explicit FormDictionary(const std::string& manifestPath);
    ~FormDictionary();
    FormDictionary(const FormDictionary&) = delete;
    FormDictionary& operator=(const FormDictionary&) = delete;

    // One dictionary per manifest path for the whole process (opening one
    // reads its word lists), opened at first use.
    static FormDictionary& shared(const std::string& manifestPath);

    // Base forms of a word in upper case, as the library gives them (the word
    // itself when it is a base); empty for a word it does not know or cannot
    // take (characters outside code page 500, more than 255 bytes).
    std::vector<Word> bases(std::u16string_view word);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Pairs {form, base} of the book's family bases, sorted by form, then base.
std::vector<std::pair<Word, Word>> wordRelations(const Book& book, FormDictionary& dictionary);

// The pairs laid into the book as its relation table (book_tables.h); a book
// whose words have no relations gets no table.
TablesLayout addWordRelations(Book& book, FormDictionary& dictionary);

}  // namespace testkit
