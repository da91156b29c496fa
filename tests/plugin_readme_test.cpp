// The README's examples, read from the README itself so that they cannot
// drift from what the system does: the queries of "Writing a query" list the
// number of topics the README gives, and the commands of "A book for a PDF of
// your own" run as written and print the transcript lines it shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo_script_fixture.h"
#include "dialog_user.h"
#include "host_testing.h"
#include "loaded_viewer.h"
#include "topics_file.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
using tavik::host::DialogUser;

namespace {

const std::string kReadme = std::string(TAVIK_SOURCE_DIR) + "/README.md";

std::vector<std::string> readmeLines() {
  std::ifstream in(kReadme);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool isCode(const std::string& line) { return line.rfind("    ", 0) == 0; }

// The indented code blocks of a section ("## TITLE"), each without its
// indent, in order.
std::vector<std::vector<std::string>> codeBlocks(const std::string& section) {
  std::vector<std::vector<std::string>> blocks;
  bool inside = false, open = false;
  for (const std::string& line : readmeLines()) {
    if (line.rfind("## ", 0) == 0) inside = line == "## " + section;
    if (!inside) continue;
    if (isCode(line)) {
      if (!open) blocks.emplace_back();
      blocks.back().push_back(line.substr(4));
    }
    open = isCode(line);
  }
  return blocks;
}

struct QueryExample {
  std::string type, query;
  int topics;
  std::string note;  // what follows the count
};

// The table "type of search / query / topics listed": a type, the query up
// to the next run of two blanks, then a count or "none" and a note.
std::vector<QueryExample> queryExamples() {
  std::vector<QueryExample> out;
  const std::regex row(R"(^(Exact any case|Exact|Fuzzy)\s+(\S.*?)\s{2,}(none|\d+)\b(.*)$)");
  for (const auto& block : codeBlocks("Writing a query")) {
    if (block.empty() || block[0].rfind("type of search", 0) != 0) continue;
    for (std::size_t i = 1; i < block.size(); ++i) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(block[i], m, row)) << "not a row of the table: " << block[i];
      if (m.empty()) continue;
      out.push_back({m[1], m[2], m[3] == "none" ? 0 : std::stoi(m[3]), m[4]});
    }
  }
  return out;
}

TEST(Readme, QueryExamplesListTheTopicsItGives) {
  const auto examples = queryExamples();
  ASSERT_GE(examples.size(), 10u) << "the README's table of example queries is gone";
  TAVIK_IN_FRESH_PROCESS({
    LoadedViewer v;
    ASSERT_NE(v.host.openDocument(std::string(TAVIK_BINARY_DIR) + "/samples/gpl3.pdf"), nullptr);
    for (const QueryExample& e : examples) {
      SCOPED_TRACE(e.type + ": " + e.query);
      ASSERT_TRUE(v.host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
      ASSERT_TRUE(v.user.choose(e.type));
      v.user.typeQuery(e.query);
      ASSERT_TRUE(v.user.press("Search"));
      EXPECT_EQ(static_cast<int>(v.user.resultTitles().size()), e.topics);
      v.user.closeBox();
      DialogUser::settle();
    }
  });
}

// The section's examples: each block of commands that ends in the demo,
// with the transcript block that follows it.
struct BookExample {
  std::vector<std::string> commands, transcript;
};

std::vector<BookExample> bookExamples() {
  const auto blocks = codeBlocks("A book for a PDF of your own");
  std::vector<BookExample> out;
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    const bool demo = std::any_of(blocks[i].begin(), blocks[i].end(),
                                  [](const std::string& l) { return l.rfind("./tavik demo ", 0) == 0; });
    if (demo) out.push_back({blocks[i], blocks[++i]});
  }
  return out;
}

// An example's commands as a script: its output folder (mkdir -p build/NAME)
// goes to a scratch folder, its other paths under build/ to this build, and
// the demo to the viewer that ./tavik demo runs once the build is done.
struct ExampleRun {
  std::string output;
  int status = -1;
  std::string topics, pdf;  // what tavik-embed read and wrote
};

ExampleRun runExample(const std::vector<std::string>& commands, const fs::path& scratch) {
  const std::string bin = TAVIK_BINARY_DIR;
  std::string folder;
  for (const std::string& line : commands) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(^mkdir -p build/(\S+)$)"))) folder = m[1];
  }
  EXPECT_FALSE(folder.empty()) << "the example makes no folder under build/";
  std::ostringstream script;
  script << "set -e -o pipefail\ncd '" << TAVIK_SOURCE_DIR << "'\n"
         << "tavik_demo() { '" << bin << "/host/tavik-viewer' --search \"$2\" -- \"$1\"; }\n";
  ExampleRun run;
  for (std::string line : commands) {
    line = std::regex_replace(line, std::regex(R"(^\./tavik demo )"), "tavik_demo ");
    line = std::regex_replace(line, std::regex("(^|\\s)build/" + folder + "\\b"), "$1" + scratch.string());
    line = std::regex_replace(line, std::regex(R"((^|\s)build/)"), "$1" + bin + "/");
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(tavik-embed --topics \S+ (\S+) (\S+))"))) {
      // The commands run in the project's folder, whatever folder the test runs in.
      auto fromRoot = [](const std::string& path) {
        return fs::path(path).is_absolute() ? path : std::string(TAVIK_SOURCE_DIR) + "/" + path;
      };
      run.topics = fromRoot(m[1]);
      run.pdf = fromRoot(m[2]);
    }
    script << line << "\n";
  }
  const std::string scriptPath = scratch.string() + ".sh";
  std::ofstream(scriptPath) << script.str();
  FILE* pipe = popen(("bash '" + scriptPath + "' 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = pclose(pipe);
  std::error_code ec;
  fs::remove(scriptPath, ec);
  return run;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The outline's titles in reading order, each indented by its depth.
std::vector<std::string> outlineTitles(const std::string& pdfPath) {
  QPDF q;
  q.processFile(pdfPath.c_str());
  QPDFOutlineDocumentHelper outline(q);
  std::vector<std::string> out;
  std::function<void(std::vector<QPDFOutlineObjectHelper>, int)> walk =
      [&](std::vector<QPDFOutlineObjectHelper> items, int depth) {
        for (auto& item : items) {
          out.push_back(std::string(static_cast<std::size_t>(depth), ' ') + item.getTitle());
          walk(item.getKids(), depth + 1);
        }
      };
  walk(outline.getTopLevelOutlines(), 0);
  return out;
}

// The lines of a PDF's text as poppler lays them out, each its words joined
// by single blanks.
std::vector<std::string> pdfTextLines(const std::string& pdfPath) {
  std::vector<std::string> lines;
  FILE* pipe = popen(("pdftotext -layout '" + pdfPath + "' - 2>/dev/null").c_str(), "r");
  if (!pipe) return lines;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  pclose(pipe);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string joined, word;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    lines.push_back(joined);
  }
  return lines;
}

// Each example runs as written, prints the transcript lines the README shows,
// and finds every topic of its topics file in the PDF's outline: the titles
// in order, each at the depth of its id. Its PDF prints the tally page's
// table as rows, as man shows them, not the table's source, and the UTF-8
// of its AUTHOR section as the letters it encodes.
TEST(Readme, BookExampleRunsAsWrittenAndShowsItsTranscript) {
  const auto examples = bookExamples();
  ASSERT_EQ(examples.size(), 2u) << "the README's example commands and transcripts are gone";
  for (const BookExample& example : examples) {
    SCOPED_TRACE(example.commands.back());
    const fs::path scratch = fs::path(ht::tempPdfPath("tavik-readme")).replace_extension();
    const ExampleRun run = runExample(example.commands, scratch);
    EXPECT_EQ(run.status, 0) << run.output;
    ht::expectInOrder(run.output, example.transcript);
    EXPECT_EQ(run.output.find("could not locate the topic"), std::string::npos) << run.output;

    ASSERT_FALSE(run.topics.empty()) << "the example embeds no topics file";
    std::vector<std::string> titles;
    for (const auto& topic : testkit::pdf::topicsDocument(readText(run.topics)).topics)
      titles.push_back(
          std::string(static_cast<std::size_t>(std::count(topic.id.begin(), topic.id.end(), '.')), ' ') +
          topic.title);
    EXPECT_EQ(outlineTitles(run.pdf), titles);
    const auto lines = pdfTextLines(run.pdf);
    for (const char* row : {"0 every file was read", "1 a file could not be opened", "2 an unknown option",
                            "Written by Zo\u00eb N\u00fa\u00f1ez."})
      EXPECT_THAT(lines, testing::Contains(row));

    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
}

// The man-page recipe, run on the tally page, makes the topics file that
// was written by hand for it: the same topics, titles and paragraphs (blanks
// aside), so no running head or foot among them.
TEST(Readme, ManPageRecipeMakesTheTopicsWrittenByHandForThePage) {
  const auto examples = bookExamples();
  const auto recipe = std::find_if(examples.begin(), examples.end(), [](const BookExample& e) {
    return std::any_of(e.commands.begin(), e.commands.end(), [](const std::string& l) {
      return l.rfind("mkdir -p build/manpage", 0) == 0;
    });
  });
  ASSERT_NE(recipe, examples.end()) << "the README's man-page recipe is gone";
  std::vector<std::string> commands;
  for (const std::string& line : recipe->commands)
    if (line.rfind("./tavik demo ", 0) != 0) commands.push_back(line);
  const fs::path scratch = fs::path(ht::tempPdfPath("tavik-recipe")).replace_extension();
  const ExampleRun run = runExample(commands, scratch);
  ASSERT_EQ(run.status, 0) << run.output;

  auto collapsed = [](const std::string& text) {
    std::istringstream words(text);
    std::string out, word;
    while (words >> word) out += (out.empty() ? "" : " ") + word;
    return out;
  };
  const auto made = testkit::pdf::topicsDocument(readText(run.topics));
  const auto byHand = testkit::pdf::topicsDocument(
      readText(std::string(TAVIK_SOURCE_DIR) + "/testkit/pdf/example/tally-topics.txt"));
  EXPECT_EQ(made.title, "TALLY(1)");
  ASSERT_EQ(made.topics.size(), byHand.topics.size());
  for (std::size_t t = 0; t < made.topics.size(); ++t) {
    SCOPED_TRACE(byHand.topics[t].title);
    EXPECT_EQ(made.topics[t].id, byHand.topics[t].id);
    EXPECT_EQ(made.topics[t].title, byHand.topics[t].title);
    ASSERT_EQ(made.topics[t].paragraphs.size(), byHand.topics[t].paragraphs.size());
    for (std::size_t p = 0; p < made.topics[t].paragraphs.size(); ++p)
      EXPECT_EQ(collapsed(made.topics[t].paragraphs[p]), collapsed(byHand.topics[t].paragraphs[p]));
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// The man-page recipe's commands, the demo left out, typesetting PAGE (a
// file of testkit/pdf/example/) in place of the tally page.
std::vector<std::string> recipeFor(const std::string& page) {
  const auto examples = bookExamples();
  const auto recipe = std::find_if(examples.begin(), examples.end(), [](const BookExample& e) {
    return std::any_of(e.commands.begin(), e.commands.end(), [](const std::string& l) {
      return l.rfind("mkdir -p build/manpage", 0) == 0;
    });
  });
  std::vector<std::string> commands;
  if (recipe == examples.end()) return commands;
  for (const std::string& line : recipe->commands)
    if (line.rfind("./tavik demo ", 0) != 0)
      commands.push_back(std::regex_replace(line, std::regex(R"(testkit/pdf/example/tally\.1)"),
                                            "testkit/pdf/example/" + page));
  return commands;
}

// Each bookmark with the page (from 1) its destination leads to, 0 for none.
std::vector<std::pair<std::string, int>> outlinePages(const std::string& pdfPath) {
  QPDF q;
  q.processFile(pdfPath.c_str());
  QPDFOutlineDocumentHelper outline(q);
  const auto pages = QPDFPageDocumentHelper(q).getAllPages();
  std::vector<std::pair<std::string, int>> out;
  std::function<void(std::vector<QPDFOutlineObjectHelper>)> walk = [&](std::vector<QPDFOutlineObjectHelper> items) {
    for (auto& item : items) {
      QPDFObjectHandle dest = item.getDestPage();
      int number = 0;
      for (std::size_t i = 0; i < pages.size(); ++i)
        if (!dest.isNull() && pages[i].getObjectHandle().getObjGen() == dest.getObjGen()) number = static_cast<int>(i) + 1;
      out.emplace_back(item.getTitle(), number);
      walk(item.getKids());
    }
  };
  walk(outline.getTopLevelOutlines());
  return out;
}

// The lines one page of a PDF prints, as pdfTextLines joins them.
std::vector<std::string> pdfPageLines(const std::string& pdfPath, int page) {
  const fs::path one = fs::path(pdfPath).replace_extension("." + std::to_string(page) + ".pdf");
  const std::string command = "qpdf --empty --pages '" + pdfPath + "' " + std::to_string(page) + " -- '" +
                              one.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto lines = pdfTextLines(one.string());
  std::error_code ec;
  fs::remove(one, ec);
  return lines;
}

// The recipe on the test kit's shelve page: a section heading that opens
// page 2 (OPTIONS), subsection headings with an unbreakable blank
// ("Options for man\~pages") and brackets ("[object]"), a boxed table
// longer than a page, with text blocks, and an option longer than a book's
// word. Every bookmark leads to the page
// that prints its heading and carries its topic's title; the table's rows
// are printed in the PDF and kept in the topics file, without its rules.
TEST(Readme, ManPageRecipeBookmarksEachHeadingOnItsPageWithItsTopicsTitle) {
  const auto commands = recipeFor("shelve.1");
  ASSERT_FALSE(commands.empty()) << "the README's man-page recipe is gone";
  const fs::path scratch = fs::path(ht::tempPdfPath("tavik-shelve")).replace_extension();
  const ExampleRun run = runExample(commands, scratch);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("will not fit"), std::string::npos) << run.output;

  const auto made = testkit::pdf::topicsDocument(readText(run.topics));
  std::vector<std::string> titles;
  for (const auto& topic : made.topics) titles.push_back(topic.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                              "Options for man pages", "[object]", "SEE ALSO"}));
  const auto bookmarks = outlinePages(run.pdf);
  std::vector<std::string> bookmarkTitles;
  for (const auto& [title, page] : bookmarks) bookmarkTitles.push_back(title);
  EXPECT_EQ(bookmarkTitles, titles);
  for (const auto& [title, page] : bookmarks) {
    SCOPED_TRACE(title);
    ASSERT_GT(page, 0);
    EXPECT_THAT(pdfPageLines(run.pdf, page), testing::Contains(title));
  }
  const auto options = std::find_if(bookmarks.begin(), bookmarks.end(), [](const auto& b) { return b.first == "OPTIONS"; });
  ASSERT_NE(options, bookmarks.end());
  EXPECT_EQ(options->second, 2) << "OPTIONS no longer opens page 2: the page does not pin a heading at a page's top";

  std::string topicsText = readText(run.topics);
  EXPECT_NE(topicsText.find("kind40"), std::string::npos);
  // The synopsis' option of 289 characters is kept, cut after its commas
  // into words that a book line holds.
  std::istringstream words(topicsText);
  for (std::string word; words >> word;) EXPECT_LE(word.size(), 254u) << word;
  EXPECT_NE(topicsText.find("--layout=[name=NAME],"), std::string::npos);
  EXPECT_NE(topicsText.find("[shelf-count=SHELF-COUNT]"), std::string::npos);
  EXPECT_EQ(topicsText.find("---"), std::string::npos) << "a table's rule in the topics file";
  bool printed = false;
  for (const std::string& line : pdfTextLines(run.pdf)) printed = printed || line.find("kind40") != std::string::npos;
  EXPECT_TRUE(printed) << "the table's last row is not in the PDF";
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// Each bookmark with its depth, its page (from 1) and the first line of
// text that page prints at or below the bookmark's place (the top of the
// view its destination sets), as pdftotext places the words.
struct BookmarkPlace {
  std::string title;
  int depth = 0, page = 0;
  std::string line;
};

std::vector<BookmarkPlace> bookmarkPlaces(const std::string& pdfPath) {
  QPDF q;
  q.processFile(pdfPath.c_str());
  const auto pages = QPDFPageDocumentHelper(q).getAllPages();
  std::vector<BookmarkPlace> out;
  std::vector<double> tops;
  std::function<void(std::vector<QPDFOutlineObjectHelper>, int)> walk = [&](std::vector<QPDFOutlineObjectHelper> items,
                                                                          int depth) {
    for (auto& item : items) {
      BookmarkPlace place{item.getTitle(), depth};
      QPDFObjectHandle dest = item.getDest();
      double top = -1;
      if (dest.isArray() && dest.getArrayNItems() >= 3) {
        for (std::size_t i = 0; i < pages.size(); ++i)
          if (pages[i].getObjectHandle().getObjGen() == dest.getArrayItem(0).getObjGen()) place.page = static_cast<int>(i) + 1;
        if (dest.getArrayItem(2).isNumber()) top = dest.getArrayItem(2).getNumericValue();
      }
      out.push_back(place);
      tops.push_back(top);
      walk(item.getKids(), depth + 1);
    }
  };
  walk(QPDFOutlineDocumentHelper(q).getTopLevelOutlines(), 0);

  for (std::size_t b = 0; b < out.size(); ++b) {
    if (out[b].page == 0 || tops[b] < 0) continue;
    const std::string command = "pdftotext -bbox -f " + std::to_string(out[b].page) + " -l " +
                                std::to_string(out[b].page) + " '" + pdfPath + "' - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) continue;
    std::string xml;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) xml.append(buffer, n);
    pclose(pipe);
    std::smatch m;
    if (!std::regex_search(xml, m, std::regex(R"re(<page width="[0-9.]+" height="([0-9.]+)")re"))) continue;
    const double below = std::stod(m[1]) - tops[b] - 1;  // from the page's top, as pdftotext counts
    std::vector<std::pair<double, std::string>> words;
    const std::regex word(R"re(<word xMin="[0-9.]+" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it)
      if (std::stod((*it)[1]) >= below) words.emplace_back(std::stod((*it)[1]), (*it)[2]);
    if (words.empty()) continue;
    const double first =
        std::min_element(words.begin(), words.end(), [](auto& a, auto& b) { return a.first < b.first; })->first;
    for (const auto& [y, text] : words)
      if (y < first + 1) out[b].line += (out[b].line.empty() ? "" : " ") + text;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
      out[b].line = std::regex_replace(out[b].line, std::regex(from), to);
  }
  return out;
}

// The recipe on the test kit's headings page, whose headings are written as
// installed pages write them: in Cyrillic (a page the book's code page
// cannot hold a heading of was refused), with a letter Latin-1 lacks, with
// \(lq \(rq \(aq \(en and pod2man's \*(Aq, with double quotes and \.[<...>],
// as pod2man's .ie n/.el pair and a heading that begins with a dot, after a
// .TP/.PD (printed as a tag), twice under one section, and one that wraps.
// Every heading opens a topic whose title is its bookmark's, and every
// bookmark opens at its heading's first line.
TEST(Readme, ManPageRecipeTitlesEveryHeadingAsItsBookmarkAtItsFirstLine) {
  const auto commands = recipeFor("headings.1");
  ASSERT_FALSE(commands.empty()) << "the README's man-page recipe is gone";
  const fs::path scratch = fs::path(ht::tempPdfPath("tavik-headings")).replace_extension();
  const ExampleRun run = runExample(commands, scratch);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("transparent"), std::string::npos) << run.output;

  // Each topic: its title, and how the page prints the heading's first line
  // (empty: the PDF's fonts hold none of its letters).
  const std::vector<std::pair<std::string, std::string>> expected{
      {"NAME", "NAME"},
      {"Section 2", ""},
      {"POUZIT\u00cd, SKLADNIA", "POU\u017dIT\u00cd, SK\u0141ADNIA"},
      {" What Is the \"Transaction\" Actually Performed?", "What Is the \u201cTransaction\u201d Actually Performed?"},
      {" POSIX vs 'RIGHT' - and 'LEFT'", "POSIX vs 'RIGHT' \u2013 and 'LEFT'"},
      {" <dir prefix=\"default\" salt=\"\">", "<dir prefix=\"default\" salt=\"\">"},
      {" Generic Object Index: .[<string>]", "Generic Object Index: .[<string>]"},
      {"OPTIONS", "OPTIONS"},
      {"NOTES", "NOTES"},
      {" Reading from STDIN", "Reading from STDIN"},
      {" .headingsrc", ".headingsrc"},
      {" Options", "Options"},
      {" Options", "Options"},
      {" Headings that are long enough to run past the end of the line and wrap onto the next one, as some "
       "subsections do",
       "Headings that are long enough"},
      {"SEE ALSO", "SEE ALSO"},
  };
  std::vector<std::string> titles;
  for (const auto& topic : testkit::pdf::topicsDocument(readText(run.topics)).topics)
    titles.push_back(std::string(static_cast<std::size_t>(std::count(topic.id.begin(), topic.id.end(), '.')), ' ') +
                     topic.title);
  std::vector<std::string> wanted;
  for (const auto& [title, printed] : expected) wanted.push_back(title);
  EXPECT_EQ(titles, wanted);

  const auto places = bookmarkPlaces(run.pdf);
  ASSERT_EQ(places.size(), expected.size());
  for (std::size_t b = 0; b < places.size(); ++b) {
    SCOPED_TRACE(expected[b].first);
    EXPECT_EQ(std::string(static_cast<std::size_t>(places[b].depth), ' ') + places[b].title, expected[b].first);
    EXPECT_EQ(places[b].page, 1);
    if (!expected[b].second.empty()) EXPECT_THAT(places[b].line, testing::StartsWith(expected[b].second));
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// The prose of a section (its lines outside code blocks), joined by blanks.
std::string prose(const std::string& section) {
  std::string text;
  bool inside = false;
  for (const std::string& line : readmeLines()) {
    if (line.rfind("## ", 0) == 0) inside = line == "## " + section;
    if (inside && !isCode(line)) text += " " + line;
  }
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// The spans the prose puts in backquotes.
std::vector<std::string> quoted(const std::string& text) {
  std::vector<std::string> spans;
  const std::regex span("`([^`]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), span); it != std::sregex_iterator(); ++it)
    spans.push_back((*it)[1]);
  return spans;
}

std::string shellQuoted(const std::string& text) {
  return "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'";
}

// The demo as the README has the user run it: ./tavik demo typed in another
// folder shows the transcript lines and the picture "What the demo shows"
// quotes; the demo example of "Writing a query", typed in the project root,
// and every row of the query table that the README says the demo runs (the
// Fuzzy ones) list the number of topics the table gives, and highlight
// nothing where the table says so.
TEST(Readme, DemoCommandsShowWhatItSays) {
  DemoProject project;
  const fs::path elsewhere = project.folder / "elsewhere";
  const std::string bin = fs::canonical(TAVIK_BINARY_DIR).string();

  const auto blocks = codeBlocks("What the demo shows");
  ASSERT_FALSE(blocks.empty() || blocks[0].empty()) << "the README's demo commands are gone";
  const std::string command = std::regex_replace(blocks[0][0], std::regex(R"(\s*#.*$)"), "");
  ASSERT_EQ(command, "./tavik demo");
  auto [out, status] = project.demo(elsewhere, "");
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> shown;
  for (const std::string& span : quoted(prose("What the demo shows"))) {
    if (span.rfind("result ", 0) == 0 || span.rfind("highlighted on page ", 0) == 0)
      shown.push_back("  " + span);
    if (span.rfind("build/", 0) == 0 && span.ends_with(".png")) shown.push_back(bin + "/" + span.substr(6));
  }
  ASSERT_EQ(shown.size(), 3u) << "the README no longer quotes the demo's selection, highlight and picture";
  ht::expectInOrder(out, shown);

  const auto examples = queryExamples();
  auto topicsOf = [&](const std::string& query) {
    for (const QueryExample& e : examples) {
      if (e.type == "Fuzzy" && e.query == query) return e.topics;
    }
    ADD_FAILURE() << "no Fuzzy row for " << query;
    return -1;
  };
  std::string example;
  for (const std::string& span : quoted(prose("Writing a query"))) {
    if (span.rfind("./tavik demo ", 0) == 0) example = span;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(example, m, std::regex(R"re(\./tavik demo (\S+) "([^"]+)")re"))) << example;
  {
    SCOPED_TRACE(example);
    auto [typed, typedStatus] = project.type(project.root, example);
    EXPECT_EQ(typedStatus, 0) << typed;
    EXPECT_EQ(static_cast<int>(resultTitles(typed).size()), topicsOf(m[2])) << typed;
  }
  for (const QueryExample& e : examples) {
    if (e.type != "Fuzzy") continue;
    SCOPED_TRACE(e.query);
    auto [row, rowStatus] =
        project.demo(elsewhere, shellQuoted(DemoProject::sample().string()) + " " + shellQuoted(e.query));
    EXPECT_EQ(rowStatus, 0) << row;
    EXPECT_EQ(static_cast<int>(resultTitles(row).size()), e.topics) << row;
    if (e.note.find("nothing highlighted") != std::string::npos) {
      EXPECT_NE(row.find("\n  nothing highlighted\n"), std::string::npos) << row;
    }
  }
}

}  // namespace
