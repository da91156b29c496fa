// A manual page's topics file as a terminal shows the page, with typographic
// quotes, hyphens, dashes and angle brackets, embedded by tavik-embed into
// the PDF groff typeset from the page: its titles find their bookmarks and
// its words are highlighted where the page prints them between those marks,
// inside pieces of page words ("${SHELL}"), and with the small tilde and
// circumflex that the PDF prints for ~ and ^.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_user.h"
#include "host_testing.h"
#include "loaded_viewer.h"
#include "page_views.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;

namespace {

// The page's source, with a bookmark before each heading.
const char* const kManPage = R"(.TH MARKS 1 "January 2026" "marks 1.0" "User Commands"
.pdfbookmark 1 NAME
.SH NAME
marks \- words between typographic marks
.pdfbookmark 1 QUOTES
.SH QUOTES
The \(lqtally\(rq and the \(oqcount\(cq of a self\(hycontained file,
mailed to \(laowner@example.org\(ra.
.pdfbookmark 1 "DASHES \(em AND SIGNS"
.SH "DASHES \(em AND SIGNS"
An em \(em dash, an en \(en dash and a \(mi sign.
.pdfbookmark 1 BRACKETS
.SH BRACKETS
Quoted \(Bqfest\(lq, \(bqleise\(oq and \(foklein\(fc.
Reset to <local\-commit> from \-\-input\-files=<path>.
Track \%<remote>/<branch>.
Copy \(lasrc\(ra\(ladst\(ra.
Kill the \(FcZombie\(Fo, the \(FoWicht\(Fc\-child and \(fcGeist\(fo.
Read \%$SYSTEMD_PAGER, then $EDITOR.
Set the \(lqnull\(rq\-value, \(oqnone\(cq/default and \(Bqeins\(lq\-Wert.
.pdfbookmark 1 PATHS
.SH PATHS
Run "/<dir>/git" from <kms\-location>/keyRings.
Keep fields with cut \-f 2\-
.br
well\-kept, and the pre\-
.br
well\-kept ones.
Log to $HAR\(hy
.br
BOUR_LOG.
A provider is
\%projects/<project\-number>/locations/global/workloadIdentityPools/<pool\-id>/providers/<provider\-id>.
.pdfbookmark 1 PIECES
.SH PIECES
Go back to HEAD~5, HEAD^2 or ~/pondnotes/.
Notes live in ${POND_DIR}/bin; then "${SHELL}" runs [\-\-help].
A (nul)\-terminated list sets ${PROMPT_COMMAND} and PROMPT.
)";

// The same text as groff prints it to a UTF-8 terminal.
const char* const kTopics =
    "marks manual\n"
    "\n"
    "@1 NAME\n"
    "marks \u2010 words between typographic marks\n"
    "\n"
    "@2 QUOTES\n"
    "The \u201Ctally\u201D and the \u2018count\u2019 of a self\u2010contained file,\n"
    "mailed to \u27E8owner@example.org\u27E9.\n"
    "\n"
    "@3 DASHES \u2014 AND SIGNS\n"
    "An em \u2014 dash, an en \u2013 dash and a \u2212 sign.\n"
    "\n"
    "@4 BRACKETS\n"
    "Quoted \u201Efest\u201C, \u201Aleise\u2018 and \u2039klein\u203A.\n"
    "Reset to <local-commit> from --input-files=<path>.\n"
    "Track <remote>/<branch>.\n"
    "Copy \u27E8src\u27E9\u27E8dst\u27E9.\n"
    "Kill the \u00BBZombie\u00AB, the \u00ABWicht\u00BB-child and \u203AGeist\u2039.\n"
    "Read $SYSTEMD_PAGER, then $EDITOR.\n"
    "Set the \u201Cnull\u201D-value, \u2018none\u2019/default and \u201Eeins\u201C-Wert.\n"
    "\n"
    "@5 PATHS\n"
    "Run \"/<dir>/git\" from <kms-location>/keyRings.\n"
    "Keep fields with cut -f 2-\n"
    "well-kept, and the pre-\n"
    "well-kept ones.\n"
    "Log to $HARBOUR_LOG.\n"
    "A provider is\n"
    "projects/<project-number>/locations/global/workloadIdentityPools/<pool-id>/providers/<provider-id>.\n"
    "\n"
    "@6 PIECES\n"
    "Go back to HEAD~5, HEAD^2 or ~/pondnotes/.\n"
    "Notes live in ${POND_DIR}/bin; then \"${SHELL}\" runs [--help].\n"
    "A (nul)-terminated list sets ${PROMPT_COMMAND} and PROMPT.\n";

TEST(TypesetMarks, WordsBetweenTypographicMarksAreHighlightedAndTitlesLocated) {
  TAVIK_IN_FRESH_PROCESS({
    const fs::path folder = fs::path(ht::tempPdfPath("tavik-marks")).replace_extension();
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    std::ofstream(folder / "marks.1") << kManPage;
    std::ofstream(folder / "topics.txt") << kTopics;
    const std::string typeset = (folder / "typeset.pdf").string(), pdf = (folder / "marks.pdf").string();
    ASSERT_EQ(std::system(("groff -mpdf -man -Tpdf '" + (folder / "marks.1").string() + "' > '" + typeset +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((std::string(TAVIK_BINARY_DIR) + "/testkit/pdf/tavik-embed --topics '" + typeset +
                           "' '" + (folder / "topics.txt").string() + "' '" + pdf + "'")
                              .c_str()),
              0);

    LoadedViewer v;
    HostAVDoc doc = v.host.openDocument(pdf);
    ASSERT_NE(doc, nullptr);
    struct Case {
      const char* query;
      const char* title;  // of the one topic listed
      std::vector<std::string> highlighted;
    };
    const Case cases[] = {
        {"tally", "QUOTES", {"tally\u201D"}},  // between double quotation marks
        {"count", "QUOTES", {"count\u2019"}},  // between single quotation marks
        {"contained", "QUOTES", {"contained"}},
        {"dash", "DASHES - AND SIGNS", {"dash,", "dash"}},
        {"sign", "DASHES - AND SIGNS", {"sign."}},
        {"owner", "QUOTES", {"owner"}},  // after an angle bracket
        // German and French quotation marks, ASCII angle brackets.
        {"fest", "BRACKETS", {"fest"}},
        {"leise", "BRACKETS", {"leise"}},
        {"klein", "BRACKETS", {"klein"}},
        {"local", "BRACKETS", {"local-"}},
        {"commit", "BRACKETS", {"commit"}},
        {"path", "BRACKETS", {"path"}},
        {"remote", "BRACKETS", {"remote"}},
        {"branch", "BRACKETS", {"branch"}},
        // Either side of a closing angle bracket between two words.
        {"src", "BRACKETS", {"src"}},
        {"dst", "BRACKETS", {"dst\u232A."}},
        // Guillemets pointing either way, as German and French print them.
        {"Zombie", "BRACKETS", {"Zombie"}},
        {"\u00BBZombie\u00AB", "BRACKETS", {"\u00BB", "Zombie", "\u00AB,"}},
        {"Wicht", "BRACKETS", {"Wicht"}},
        {"Geist", "BRACKETS", {"Geist"}},
        // A shell variable's name after its "$".
        {"SYSTEMD_PAGER", "BRACKETS", {"SYSTEMD_PAGER,"}},
        {"EDITOR", "BRACKETS", {"EDITOR."}},
        // A closing ” or ’ before a "-" or "/" stays with its word (the
        // word's box covers it, below), and the word after the join is no
        // part of the hit; a closing “ is a word of its own.
        {"null", "BRACKETS", {"null\u201D-"}},
        {"none", "BRACKETS", {"none\u2019/"}},
        {"eins", "BRACKETS", {"eins"}},
        // The word joined after such a quote and its join.
        {"value", "BRACKETS", {"value,"}},
        {"default", "BRACKETS", {"default"}},
        // A word the book cuts otherwise than the page, spelt by pieces of
        // a page word: the book's "/<dir>/git", the page's /<dir >/ git".
        {"/<dir>/git", "PATHS", {"/<dir", ">/", "git\""}},
        {"location>/keyRings", "PATHS", {"location", ">/", "keyRings."}},
        // After a line that ends in a range or a suspended hyphen, which
        // breaks no word.
        {"well-kept", "PATHS", {"well-", "kept,", "well-", "kept"}},
        // A shell variable whose name the typesetter broke at a line end.
        {"$HARBOUR_LOG", "PATHS", {"$", "HAR-", "BOUR_LOG."}},
        // Far into a path that the page cuts into many pieces.
        {"id>/providers/<provider-id", "PATHS", {"id", ">/", "providers/", "<", "provider-", "id"}},
        // The ~ and ^ that groff prints as a small tilde and circumflex.
        {"HEAD~5", "PIECES", {"HEAD", "~", "5,"}},
        {"HEAD^2", "PIECES", {"HEAD", "^", "2"}},
        {"pondnotes", "PIECES", {"pondnotes/"}},
        // A word inside one piece of a page word, between marks at which the
        // page cuts no word; not inside a name the page keeps whole.
        {"POND_DIR", "PIECES", {"POND_DIR}/"}},
        {"SHELL", "PIECES", {"SHELL}\""}},
        {"help", "PIECES", {"--help]."}},
        {"--help", "PIECES", {"--help]."}},
        {"terminated", "PIECES", {"terminated"}},
        {"PROMPT", "PIECES", {"PROMPT."}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query);
      ASSERT_TRUE(v.host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
      ASSERT_TRUE(v.user.choose("Exact"));
      v.user.typeQuery(c.query);
      ASSERT_TRUE(v.user.press("Search"));
      ASSERT_EQ(v.user.resultTitles(), std::vector<std::string>{c.title});
      ASSERT_TRUE(v.user.selectResult(0));
      // Each case on its own: one that highlights nothing shows no selection.
      const auto sel = tavik::host::selectionOf(doc);
      EXPECT_EQ(sel ? sel->page : -1, 0);
      EXPECT_EQ(sel ? sel->texts : std::vector<std::string>{}, c.highlighted);
      v.user.closeBox();
      tavik::host::DialogUser::settle();
    }
    // A word that keeps its closing quote before a join: its box runs on to
    // the word after the join, so the quote is highlighted with it.
    const auto words = tavik::host::pageWords(tavik::host::pdDocOf(doc), 0);
    for (const std::string kept : {"null\u201D-", "none\u2019/"}) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.text == kept; });
      ASSERT_TRUE(it != words.end() && it + 1 != words.end()) << kept;
      EXPECT_NEAR(it->right, (it + 1)->left, 0.5) << kept;
      EXPECT_GT(it->right, it->left) << kept;
    }
    EXPECT_TRUE(v.user.messageBoxes().empty());  // every topic found its bookmark
    EXPECT_TRUE(v.host.alerts().empty());
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
}

}  // namespace
