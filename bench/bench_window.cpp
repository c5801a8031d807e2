#include "bench/bench_window.h"

#include "ui/kit/layers.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

namespace bench {

void loadLook() {
  const QString fonts = QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/fonts");
  if (QDir(fonts).exists()) st::loadFonts(fonts);
  theme::apply(theme::buildTheme(Pal{}));
}

Window openWindow() {
  auto* window = new QWidget;
  window->resize(1366, 820);
  auto* l = new QVBoxLayout(window);
  l->setContentsMargins(0, 0, 0, 0);
  auto* scope = new PalScope(window);
  l->addWidget(scope);
  auto* sl = new QVBoxLayout(scope);
  sl->setContentsMargins(0, 0, 0, 0);
  auto* layers = new Layers(scope);
  sl->addWidget(layers);
  return {window, layers};
}

}  // namespace bench
