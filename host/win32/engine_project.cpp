/*
 * Finds the running program's file and folder, and builds from a folder the absolute paths that
 * the engine is started with.
 */
#include "host/win32/engine_project.h"

#include <windows.h>

EngineProject EngineProject::InFolder(const std::wstring& programFolder, std::vector<std::string> arguments) {
  const std::wstring data = programFolder + L"\\data\\";
  EngineProject project;
  project.assetsPath = data + L"assets";
  project.icuDataPath = data + L"icudtl.dat";
  project.appLibraryPath = data + L"app.so";
  project.entrypointArguments = std::move(arguments);
  return project;
}

std::wstring ProgramPath() {
  // Long paths do not fit MAX_PATH; grow until the whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A cut name returns the buffer's size, so only a smaller count is a whole name. The buffer
    // goes 260, 520 and so on to 33280, then gives up.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::wstring ProgramFolder() {
  std::wstring path = ProgramPath();
  const size_t slash = path.find_last_of(L"\\/");
  // "C:\Till\till.exe" gives "C:\Till"; an empty path gives an empty folder.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}
