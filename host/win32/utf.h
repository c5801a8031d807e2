#pragma once
// Texts given to Windows are UTF-16, texts on the channel UTF-8.

#include <string>
#include <string_view>

// UTF-8 form of a zero-terminated UTF-16 text; empty for no text, invalid UTF-16
// (an unpaired surrogate) or a failed conversion. At most 32767 units are read.
std::string WideToUtf8(const wchar_t* text);

// UTF-16 form of UTF-8 bytes; invalid bytes become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
