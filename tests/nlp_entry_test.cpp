// The library's control-block protocol: call order, statuses, the open
// output, manifests, and answers kept inside the caller's buffers however
// the input and output fields are set.
#include "nlp_caller.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace nlptest;
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("nlp_entry_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return (path_ / name).string();
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

const std::string kHunspell = "affix /usr/share/hunspell/en_US.aff\nwords /usr/share/hunspell/en_US.dic\n";

TEST(NlpProtocol, FullSequenceAndOpenOutput) {
  Caller c;
  EXPECT_EQ(c.start(), kNlpOk);
  EXPECT_EQ(c.openLanguage("qimengl.dic"), kNlpOk);
  // Open output: byte 0 the manifest version, u16 at 4 the features.
  EXPECT_EQ(c.output()[0], 1);
  EXPECT_EQ(nlpU16(c.block(), kNlpDictValue), kNlpHasAnalysis | kNlpHasSynonyms | kNlpHasIrregular);
  EXPECT_EQ(nlpByte(c.block(), kNlpDictByte), 1);
  EXPECT_EQ(c.analyse("RAN"), kNlpOk);
  EXPECT_EQ(c.synonyms("HAPPY"), kNlpOk);
  EXPECT_EQ(c.call(kNlpClose), kNlpOk);
  EXPECT_EQ(c.analyse("RAN"), kNlpOutOfOrder) << "no dictionary after close";
  EXPECT_EQ(c.call(kNlpEnd), kNlpOk);
  EXPECT_EQ(c.openLanguage("qimengl.dic"), kNlpOutOfOrder) << "not started after end";
  // Started again, the same block works as new.
  EXPECT_EQ(c.start(), kNlpOk);
  EXPECT_EQ(c.openLanguage("qimengl.dic"), kNlpOk);
  EXPECT_EQ(c.analyse("MICE"), kNlpOk);
}

TEST(NlpProtocol, CloseAndEndOnABlockNeverStarted) {
  Caller c;  // zero-filled, as the engine's second block
  EXPECT_EQ(c.call(kNlpClose), kNlpOk);
  EXPECT_EQ(c.call(kNlpEnd), kNlpOk);
  // And on a block whose start was refused.
  EXPECT_EQ(c.start(1), kNlpCodePageRefused);
  EXPECT_EQ(c.call(kNlpClose), kNlpOk);
  EXPECT_EQ(c.call(kNlpEnd), kNlpOk);
}

TEST(NlpProtocol, CallsOutOfOrderOrUnknown) {
  Caller c;
  EXPECT_EQ(c.call(kNlpOpen), kNlpOutOfOrder);
  EXPECT_EQ(c.call(kNlpAnalyse), kNlpOutOfOrder);
  EXPECT_EQ(c.call(kNlpSynonyms), kNlpOutOfOrder);
  EXPECT_EQ(c.call(4711), kNlpUnknownFunction);
  ASSERT_EQ(c.start(), kNlpOk);
  EXPECT_EQ(c.call(kNlpAnalyse), kNlpOutOfOrder) << "started but no dictionary";
  EXPECT_EQ(NlpEntry(nullptr), kNlpOutOfOrder);
}

TEST(NlpProtocol, BytesThatOnlyLookStartedAreNotAState) {
  // A block carrying a made-up handle is treated as never started.
  Caller c;
  nlpSetU32(c.block(), kNlpHandleCheck, kNlpHandleMark);
  for (int i = 0; i < 8; ++i) nlpSetByte(c.block(), kNlpHandle + i, 0x5A);
  EXPECT_EQ(c.call(kNlpOpen), kNlpOutOfOrder);
  EXPECT_EQ(c.call(kNlpEnd), kNlpOk);
}

TEST(NlpProtocol, BlocksAreIndependent) {
  Caller primary, second;
  ASSERT_EQ(primary.start(), kNlpOk);
  ASSERT_EQ(primary.openLanguage("qimengl.dic"), kNlpOk);
  second.close();
  second.end();
  ASSERT_EQ(second.start(), kNlpOk);
  second.end();
  EXPECT_EQ(primary.analyse("WALKED"), kNlpOk);
}

TEST(NlpProtocol, CodePages) {
  struct Case {
    std::uint16_t codePage;
    std::uint16_t status;
  } cases[] = {
      {500, kNlpOk}, {932, kNlpOk}, {939, kNlpOk}, {0, kNlpCodePageRefused}, {1, kNlpCodePageRefused}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.codePage);
    Caller c;
    EXPECT_EQ(c.start(k.codePage), k.status);
  }
}

TEST(NlpOpen, MissingOrUnterminatedDictionary) {
  Caller c;
  ASSERT_EQ(c.start(), kNlpOk);
  EXPECT_EQ(c.openLanguage("qimnone.dic"), kNlpNoDictionary);
  EXPECT_EQ(c.open(""), kNlpNoDictionary);
  EXPECT_EQ(c.open(TAVIK_PLUGIN_DIR), kNlpNoDictionary) << "a folder is no dictionary";
  // A path buffer without its NUL within 257 bytes is refused unread past it.
  auto buf = std::make_unique<char[]>(kNlpPathSize);
  std::memset(buf.get(), 'a', kNlpPathSize);
  std::vector<unsigned char> out(kNlpOutputSize);
  nlpSetPtr(c.block(), kNlpPathPtr, buf.get());
  nlpSetPtr(c.block(), kNlpOutputPtr, out.data());
  nlpSetU32(c.block(), kNlpOutputLen, kNlpOutputSize);
  EXPECT_EQ(c.call(kNlpOpen), kNlpNoDictionary);
  nlpSetPtr(c.block(), kNlpPathPtr, static_cast<char*>(nullptr));
  EXPECT_EQ(c.call(kNlpOpen), kNlpNoDictionary);
}

TEST(NlpOpen, MalformedManifestsAreRefused) {
  TempDir dir;
  const std::string head = "morvane-dictionary 1\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"comments only", "# nothing\n\n"},
      {"no header", kHunspell},
      {"wrong version", "morvane-dictionary 2\n" + kHunspell},
      {"unknown key", head + kHunspell + "colour blue\n"},
      {"relative path", head + "affix en_US.aff\nwords /usr/share/hunspell/en_US.dic\n"},
      {"words missing", head + "affix /usr/share/hunspell/en_US.aff\n"},
      {"repeated key", head + kHunspell + "words /usr/share/hunspell/en_US.dic\n"},
      {"repeated wordnet", head + kHunspell + "wordnet /usr/share/wordnet\nwordnet /usr/share/wordnet\n"},
      {"relative wordnet", head + kHunspell + "wordnet wordnet\n"},
      {"half a thesaurus", head + kHunspell + "thesaurus-index /usr/share/mythes/th_en_US_v2.idx\n"},
      {"empty mark", head + kHunspell + "exclude-mark\n"},
      {"NUL byte", head + kHunspell + std::string("#\0x\n", 4)},
      {"too large", head + kHunspell + std::string(70 * 1024, '#')},
      {"binary", std::string("\x7F"
                             "ELF\x02\x01\x01",
                             7)},
  };
  Caller c;
  ASSERT_EQ(c.start(), kNlpOk);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(c.open(dir.write("qimtest.dic", k.text)), kNlpBadManifest);
    EXPECT_EQ(c.call(kNlpAnalyse), kNlpOutOfOrder) << "a refused open leaves no dictionary";
  }
}

TEST(NlpOpen, ManifestVariants) {
  TempDir dir;
  Caller c;
  ASSERT_EQ(c.start(), kNlpOk);
  // Data file named but absent.
  EXPECT_EQ(c.open(dir.write("a.dic",
                             "morvane-dictionary 1\naffix /nonexistent/x.aff\nwords /nonexistent/x.dic\n")),
            kNlpDataFailed);
  EXPECT_EQ(
      c.open(dir.write("b.dic", "morvane-dictionary 1\n" + kHunspell + "irregular /nonexistent/verb.exc\n")),
      kNlpDataFailed);
  EXPECT_EQ(
      c.open(dir.write("w.dic", "morvane-dictionary 1\n" + kHunspell + "wordnet /usr/share/hunspell\n")),
      kNlpDataFailed);
  EXPECT_EQ(
      c.open(dir.write(
          "d.dic", "morvane-dictionary 1\naffix /usr/share/hunspell\nwords /usr/share/hunspell/en_US.dic\n")),
      kNlpDataFailed);
  // Comments, blank lines, CR line ends and spacing are fine; without a
  // thesaurus, synonyms answer W and analysis still works.
  EXPECT_EQ(c.open(dir.write("c.dic",
                             "# English, spelling only\r\n\r\n  morvane-dictionary   1\r\n"
                             "affix\t/usr/share/hunspell/en_US.aff\r\nwords /usr/share/hunspell/en_US.dic")),
            kNlpOk);
  EXPECT_EQ(nlpU16(c.output().data() + 4), kNlpHasAnalysis);
  EXPECT_EQ(c.analyse("WALKED"), kNlpOk);
  EXPECT_EQ(c.synonyms("HAPPY"), kNlpUnknownWord);
  // Without irregular lists "mice" has no base "mouse".
  ASSERT_EQ(c.analyse("MICE"), kNlpOk);
  auto a = c.analysis();
  ASSERT_TRUE(a);
  EXPECT_THAT(bases(*a), ::testing::Not(::testing::Contains("MOUSE")));
}

// A dictionary opened again after a close (the engine opens it for every
// search) answers from its data files as they are now: a list that changed
// in between is read anew; two blocks open at once each have their own.
TEST(NlpOpen, ReopenedDictionaryFollowsItsDataFiles) {
  TempDir dir;
  const std::string manifest =
      "morvane-dictionary 1\n" + kHunspell + "irregular " + dir.file("list.exc") + "\n";
  const std::string dic = dir.write("m.dic", manifest);
  auto basesOfMice = [](Caller& c) {
    EXPECT_EQ(c.analyse("MICE"), kNlpOk);
    auto a = c.analysis();
    return a ? bases(*a) : std::vector<std::string>{};
  };
  dir.write("list.exc", "mice mouse\n");
  Caller first, second;
  ASSERT_EQ(first.start(), kNlpOk);
  ASSERT_EQ(second.start(), kNlpOk);
  ASSERT_EQ(first.open(dic), kNlpOk);
  EXPECT_THAT(basesOfMice(first), ::testing::Contains("MOUSE"));
  first.close();
  // Reopened unchanged, by another block, while the first opens it too.
  ASSERT_EQ(second.open(dic), kNlpOk);
  ASSERT_EQ(first.open(dic), kNlpOk);
  EXPECT_THAT(basesOfMice(second), ::testing::Contains("MOUSE"));
  EXPECT_THAT(basesOfMice(first), ::testing::Contains("MOUSE"));
  first.close();
  second.close();
  // The list changed: its new entry, not the old one.
  dir.write("list.exc", "mice louse mice\n");
  ASSERT_EQ(first.open(dic), kNlpOk);
  EXPECT_THAT(basesOfMice(first), ::testing::Contains("LOUSE"));
  EXPECT_THAT(basesOfMice(first), ::testing::Not(::testing::Contains("MOUSE")));
  // Gone: the dictionary cannot be opened, kept or not.
  first.close();
  fs::remove(dir.file("list.exc"));
  EXPECT_EQ(first.open(dic), kNlpDataFailed);
}

TEST(NlpOpen, OutputAreaMissingOrTooSmall) {
  Caller c;
  ASSERT_EQ(c.start(), kNlpOk);
  char path[kNlpPathSize] = {};
  std::snprintf(path, sizeof path, "%s/qimengl.dic", TAVIK_PLUGIN_DIR);
  nlpSetPtr(c.block(), kNlpPathPtr, path);
  nlpSetPtr(c.block(), kNlpOutputPtr, static_cast<unsigned char*>(nullptr));
  nlpSetU32(c.block(), kNlpOutputLen, kNlpOutputSize);
  EXPECT_EQ(c.call(kNlpOpen), kNlpNoOutput);
  auto tiny = std::make_unique<unsigned char[]>(5);
  nlpSetPtr(c.block(), kNlpOutputPtr, tiny.get());
  nlpSetU32(c.block(), kNlpOutputLen, 5);
  EXPECT_EQ(c.call(kNlpOpen), kNlpNoOutput);
}

class NlpInputBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(c_.start(), kNlpOk);
    ASSERT_EQ(c_.openLanguage("qimengl.dic"), kNlpOk);
  }
  Caller c_;
};

TEST_F(NlpInputBounds, GarbageInputLengths) {
  // Each word lives in a heap buffer of exactly its count, so a read past it
  // shows under the address sanitizer.
  const struct {
    const char* what;
    std::size_t count;
    std::uint16_t analyse;
    std::uint16_t synonyms;
  } cases[] = {
      {"empty", 0, kNlpNotAWord, kNlpNoSynonymWord},
      {"one letter", 1, kNlpOk, kNlpOk},  // "a" is in both dictionaries
      {"longest word", kNlpMaxWord, kNlpUnknownWord, kNlpUnknownWord},
      {"past the longest word", kNlpMaxWord + 1, kNlpNotAWord, kNlpNoSynonymWord},
      {"count near u16 max", 65535, kNlpNotAWord, kNlpNoSynonymWord},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto buf = std::make_unique<unsigned char[]>(std::max<std::size_t>(k.count, 1));
    std::memset(buf.get(), 0xC1, k.count);  // 'A' in code page 500
    c_.setInput(buf.get(), static_cast<std::uint16_t>(k.count));
    EXPECT_EQ(c_.analyseRaw(), k.analyse);
    ASSERT_TRUE(c_.analysis()) << "analyse answer not well formed";
    c_.setInput(buf.get(), static_cast<std::uint16_t>(k.count));
    EXPECT_EQ(c_.synonymsRaw(), k.synonyms);
    ASSERT_TRUE(c_.records()) << "synonym answer not well formed";
  }
}

TEST_F(NlpInputBounds, MissingInput) {
  c_.setInput(nullptr, 3);
  EXPECT_EQ(c_.analyseRaw(), kNlpNoInput);
  EXPECT_EQ(c_.synonymsRaw(), kNlpNoInput);
  nlpSetPtr(c_.block(), kNlpInputPtr, static_cast<NlpInput*>(nullptr));
  EXPECT_EQ(c_.analyseRaw(), kNlpNoInput);
}

TEST_F(NlpInputBounds, SmallOutputAreasAreNeverOverrun) {
  const std::string word = ebcdic("RUN");
  for (std::size_t size : {0u, 3u, 4u, 5u, 8u, 16u, 20u, 40u, 100u}) {
    SCOPED_TRACE(size);
    // Exactly `size` bytes on the heap: a write past them shows under ASan.
    auto out = std::make_unique<unsigned char[]>(std::max<std::size_t>(size, 1));
    nlpSetPtr(c_.block(), kNlpOutputPtr, size ? out.get() : nullptr);
    nlpSetU32(c_.block(), kNlpOutputLen, static_cast<std::uint32_t>(size));
    c_.setInput(reinterpret_cast<const unsigned char*>(word.data()), static_cast<std::uint16_t>(word.size()));
    std::uint16_t st = c_.analyseRaw();
    if (size < 4) {
      EXPECT_EQ(st, kNlpNoOutput);
      continue;
    }
    EXPECT_EQ(st, kNlpOk);
    auto a = parseAnalysis(out.get(), size);
    ASSERT_TRUE(a) << "analyse answer runs past the area";
    if (size >= 100) {
      ASSERT_FALSE(a->entries.empty());
      EXPECT_EQ(a->entries.front().forms.front(), "RUN");
    }
    std::memset(out.get(), 0, size);
    c_.setInput(reinterpret_cast<const unsigned char*>(word.data()), static_cast<std::uint16_t>(word.size()));
    nlpSetU16(c_.block(), kNlpFunction, kNlpSynonyms);
    EXPECT_EQ(NlpEntry(&c_.block()), kNlpOk);
    ASSERT_TRUE(parseRecords(out.get(), size)) << "synonym answer runs past the area";
  }
}

TEST_F(NlpInputBounds, AnalyseIntoADirtyOutputArea) {
  // The engine does not clear the area before analysing: a short answer
  // after a long one must still read correctly.
  ASSERT_EQ(c_.synonyms("GOOD"), kNlpOk);
  std::fill(c_.output().begin(), c_.output().end(), 0xFF);
  ASSERT_EQ(c_.analyse("QXZVWK"), kNlpUnknownWord);
  auto a = c_.analysis();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->entries.empty());
}

}  // namespace
