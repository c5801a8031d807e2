/*
 * Loads the till's look and opens a bare window for the benchmarks to draw in.
 */
#include "bench/bench_window.h"

#include "ui/kit/layers.h"
#include "ui/kit/style.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace bench {

void loadLook() {
  const QString fonts = QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/fonts");
  if (QDir(fonts).exists()) st::loadFonts(fonts);
  theme::apply(theme::buildTheme(Pal{}));
}

Window openWindow() {
  // The window has no parent, so the caller has to delete it.
  auto* window = new QWidget;
  window->resize(1366, 820);
  return {window, Layers::root(window)};
}

}  // namespace bench
