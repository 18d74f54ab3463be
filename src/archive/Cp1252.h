#pragma once

#include <string>
#include <string_view>

// Decodes Windows-1252 text (the code page these archives are written with)
// into UTF-8. Bytes the code page leaves undefined map to the C1 control
// characters of the same value, as Windows itself does.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);
std::string Cp1252ToUtf8(std::string_view bytes);
