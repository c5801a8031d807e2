// tarvell-pos: the till on Linux. Starts the engine with the application from
// "data" beside the program, keeps one instance per user, and runs the main
// window until it closes.

#include "engine/engine.h"
#include "host/linux/host_window.h"
#include "host/linux/quit_signals.h"
#include "host/linux/single_instance.h"

#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", ec);
  const std::filesystem::path data = program.parent_path() / "data";
  const std::wstring assets = (data / "assets").wstring();
  const std::wstring icu = (data / "icudtl.dat").wstring();
  const std::wstring appLib = (data / "app.so").wstring();
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);

  TarvellEngineProject project{};
  project.structSize = sizeof project;
  project.assetsPath = assets.c_str();
  project.icuDataPath = icu.c_str();
  project.appLibraryPath = appLib.c_str();
  project.entrypointArgc = static_cast<int>(args.size());
  project.entrypointArgv = args.data();
  TarvellEngineRef engine = TarvellEngineCreate(&project);
  if (!engine) return 1;
  QApplication::setQuitOnLastWindowClosed(false);

  // Tests and development runs with their own home folder may run side by side.
  std::unique_ptr<QLocalServer> server;
  HostWindow* window = nullptr;
  if (!qEnvironmentVariableIsSet("TARVELL_POS_HOME")) {
    const QString name = single_instance::name();
    if (single_instance::handOver(name)) {
      TarvellEngineDestroy(engine);
      return 0;
    }
    server = single_instance::listen(name, [&window] {
      if (window) window->showAndFocus();
    });
  }

  auto host = std::make_unique<HostWindow>(QString::fromStdString(program.string()));
  window = host.get();
  // No question can be asked of a shutdown: the till quits at once, through
  // the same close as the application's own quit.
  quit_signals::install([&window] {
    if (window) window->quitNow();
    else QApplication::quit();
  });
  if (!host->createContent(engine)) return 1;
  const int code = QApplication::exec();
  window = nullptr;
  host.reset();
  return code;
}
