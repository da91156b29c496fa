// A scripted stand-in for the linguistic library's entry NlpEntry, linked into
// engine tests in place of the real library (engine_nlp_tests). It records
// every call with the block fields the engine set, answers each function with
// the status the test scripted and copies the scripted answer into the output
// area.
#pragma once

#include <morvane.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nlpfake {

struct Call {
  uint16_t function = 0;
  const NlpBlock* block = nullptr;
  uint16_t codePage = 0;       // at 0x84
  uint16_t cleared = 0xFFFF;   // at 0x8A
  std::string path;            // open: the text the path pointer names
  uint32_t outputSize = 0;     // open: the size at 0x54
  bool outputSet = false;      // open: an output area pointer is set
  std::vector<uint8_t> input;  // analyse / synonyms: the descriptor's bytes
  bool outputZeroed = false;   // synonyms: the output area was all zeros
  uint8_t analyseOptions[4] = {};
  uint8_t synonymOption = 0;
};

struct Script {
  uint16_t start = kNlpOk;
  uint16_t open = kNlpOk;
  uint16_t analyse = kNlpOk;
  uint16_t synonyms = kNlpOk;
  std::vector<uint8_t> openOutput = {1, 0, 0, 0, 3, 0};
  std::vector<uint8_t> analyseOutput;  // copied into the output area
  std::vector<uint8_t> synonymOutput;
};

// The script and the record, both reset by reset().
Script& script();
std::vector<Call>& calls();
void reset();
// Function codes of the recorded calls, in order.
std::vector<uint16_t> functions();

// EBCDIC 500 bytes of ASCII text.
std::vector<uint8_t> host(const std::string& ascii);

// An analyse answer: the echoed word, then one entry per form list.
std::vector<uint8_t> analysis(const std::string& echo, const std::vector<std::vector<std::string>>& entries);
// A synonym answer: records {type, text}, then the end byte.
struct Record {
  uint8_t type;
  std::vector<uint8_t> text;
};
std::vector<uint8_t> records(const std::vector<Record>& recs);

}  // namespace nlpfake
