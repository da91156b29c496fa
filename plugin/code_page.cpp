#include "code_page.h"

#include <wx/strconv.h>

namespace {

const wxCSConv& codePage850() {
  // By name: wxWidgets' GTK port has no converter for the encoding constant
  // (it falls back to Latin-1 without a word), iconv has one for the name.
  static const wxCSConv conv(wxString::FromAscii("CP850"));
  return conv;
}

}  // namespace

std::string dovkToCodePage850(const wxString& text) {
  std::string out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wchar_t wide[2] = {static_cast<wchar_t>((*it).GetValue()), 0};
    char byte[8] = {};
    const size_t n = codePage850().FromWChar(byte, sizeof byte, wide, 1);
    out += n == 1 ? byte[0] : '\x1A';
  }
  return out;
}

wxString dovkFromCodePage850(const std::string& bytes) {
  return wxString(bytes.data(), codePage850(), bytes.size());
}
