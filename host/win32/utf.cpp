/*
 * Converts between UTF-16 and UTF-8 in two passes, the first only measuring; a failed measurement
 * gives an empty text.
 */
#include "host/win32/utf.h"

#include <windows.h>

#include <cwchar>

std::string WideToUtf8(const wchar_t* text) {
  if (!text) return {};
  const int length = static_cast<int>(wcsnlen(text, 32767));
  // The length is passed explicitly, so the size counts no terminator; an unpaired surrogate or a
  // length of 0 makes it 0.
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr) == 0) {
    return {};
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}
