#include "ui/frame/language.h"

#include "core/base/i18n.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace language {

namespace {

struct State {
  QString lang;  // empty until the first call
  std::unique_ptr<QTranslator> qt;
};

State& state() {
  static State s;
  return s;
}

QLocale localeOf(const I18n::Locale& loc) {
  return loc.country ? QLocale(loc.language + QLatin1Char('_') + *loc.country) : QLocale(loc.language);
}

}  // namespace

void apply() {
  State& s = state();
  const QString lang = I18n::lang();
  if (lang == s.lang) return;
  s.lang = lang;

  const QLocale locale = localeOf(I18n::material());
  QLocale::setDefault(locale);
  // Set every time, so that leaving Arabic or Persian turns the window back.
  QGuiApplication::setLayoutDirection(I18n::directionOf(lang));

  if (s.qt) {
    QCoreApplication::removeTranslator(s.qt.get());
    s.qt.reset();
  }
  // Qt ships its texts for some of our languages only; the rest keep Qt's English.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt.get());
    s.qt = std::move(qt);
  }
}

}  // namespace language
