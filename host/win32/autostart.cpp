/*
 * Reads, writes and deletes the current user's log-on entry straight in the registry, keeping no
 * copy, so that each call reports or changes what is there at that moment.
 */
#include "host/win32/autostart.h"

#include <windows.h>

#include <string>

namespace {
constexpr DWORD kModulePathChars = 520;
}

bool ReadAutostartEntry() {
  DWORD size = 0;
  // Without a buffer the call only checks that the value exists and is REG_SZ; another type gives
  // an error and so false.
  return RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_REG_SZ, nullptr, nullptr, &size) ==
         ERROR_SUCCESS;
}

bool WriteAutostartEntry(bool on) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LSTATUS status;
  if (on) {
    wchar_t path[kModulePathChars] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, kModulePathChars);
    // A cut path would start some other file at log-on; refuse rather than write it.
    if (n == 0 || n >= kModulePathChars) {
      RegCloseKey(key);
      return false;
    }
    const std::wstring data = L"\"" + std::wstring(path, n) + L"\" --autostart";
    // REG_SZ data counts its terminating zero, in bytes: 22 characters are written as 23 * 2 = 46.
    status = RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else {
    status = RegDeleteValueW(key, kRunValueName);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}
