// Text between the engine session's code page (850) and wxWidgets, converted
// explicitly both ways, never through the process locale.
#pragma once

#include <string>

#include <wx/string.h>

// Code page 850 bytes of text; a character the code page lacks becomes SUB
// (0x1A), as the engine's own tables map it.
std::string dovkToCodePage850(const wxString& text);

// wxWidgets text of code page 850 bytes (every byte has a character).
wxString dovkFromCodePage850(const std::string& bytes);
