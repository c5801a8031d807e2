#pragma once
// What the host hands to the engine: where the engine's assets, the ICU data
// and the application library lie, and the arguments of the application.

#include <string>
#include <vector>

struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring appLibraryPath;
  std::string entrypoint;  // empty: the application's default entry point
  std::vector<std::string> entrypointArguments;

  // The files lie in "data" beside the program. The paths are made absolute from
  // the program's own folder: a start from a shortcut, the Run entry or another
  // program's working directory must not make the engine look elsewhere.
  static EngineProject InFolder(const std::wstring& programFolder, std::vector<std::string> arguments);
};

// Folder of the running program's file, without a trailing backslash.
std::wstring ProgramFolder();

// Full path of the running program's file.
std::wstring ProgramPath();
