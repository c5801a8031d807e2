#include "core/base/i18n.h"

#include "core/base/assets.h"

#include <QLocale>

namespace {

struct State {
  QString lang = QStringLiteral("ru");
  QHash<QString, QHash<QString, QString>> dict;
};

State& st() {
  static State s;
  return s;
}

}  // namespace

QCoro::Task<void> I18n::load() {
  auto bytes = assets::read(QStringLiteral("assets/i18n.json"));
  if (!bytes) co_return;
  auto parsed = parseJson(std::string_view(bytes->constData(), size_t(bytes->size())));
  if (!parsed || !parsed->is_object()) co_return;
  QHash<QString, QHash<QString, QString>> dict;
  for (const auto& [code, entries] : parsed->items()) {
    if (!entries.is_object()) continue;
    auto& lang = dict[qs(code)];
    for (const auto& [source, translation] : entries.items()) lang.insert(qs(source), textOf(translation));
  }
  st().dict = std::move(dict);
}

QString I18n::lang() { return st().lang; }
void I18n::setLang(const QString& code) { st().lang = code; }

Qt::LayoutDirection I18n::directionOf(const QString& code) {
  return QLocale(code).textDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

namespace {

// The entry of the first key the current language has, or the source itself.
QString lookUp(const State& s, std::initializer_list<QString> keys, const QString& source) {
  if (s.lang == QLatin1String("ru")) return source;
  auto lang = s.dict.constFind(s.lang);
  if (lang == s.dict.cend()) return source;
  for (const QString& key : keys) {
    auto entry = lang->constFind(key);
    if (entry != lang->cend()) return *entry;
  }
  return source;
}

enum class Form { Shown, Plain };

// The directional isolates (LRI, RLI, FSI and PDI): marks for drawing only.
bool isIsolateMark(QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; }

QString fill(const State& s, QString text, const Json& args, Form form) {
  if (args.is_object()) {
    // In a right-to-left language a filled-in value (money, a phone, a code,
    // a Latin name) is isolated from the sentence on the screen, so that it
    // keeps its own reading order: "646 сом." inside Arabic text would
    // otherwise come out as ".сом 646". The first strong letter of the value
    // picks its direction.
    const bool isolate = form == Form::Shown && (s.lang == QLatin1String("ar") || s.lang == QLatin1String("fa"));
    for (const auto& [name, value] : args.items()) {
      QString filled = textOf(value);
      if (form == Form::Plain) filled.removeIf(isIsolateMark);
      if (isolate && !filled.isEmpty()) filled = QChar(0x2068) + filled + QChar(0x2069);
      text.replace(QLatin1Char('{') + qs(name) + QLatin1Char('}'), filled);
    }
  }
  return text;
}

}  // namespace

QString I18n::tr(const QString& source, const Json& args) {
  const State& s = st();
  return fill(s, lookUp(s, {source}, source), args, Form::Shown);
}

QString I18n::trPlain(const QString& source, const Json& args) {
  const State& s = st();
  return fill(s, lookUp(s, {source}, source), args, Form::Plain);
}

QString I18n::trIn(const QString& context, const QString& source, const Json& args) {
  const State& s = st();
  return fill(s, lookUp(s, {context + QLatin1Char('|') + source, source}, source), args, Form::Shown);
}

I18n::Locale I18n::material() {
  const QString& l = st().lang;
  if (l == QLatin1String("tg") || l == QLatin1String("ky")) return {QStringLiteral("ru"), std::nullopt};
  if (l == QLatin1String("br")) return {QStringLiteral("pt"), QStringLiteral("BR")};
  if (l == QLatin1String("tl")) return {QStringLiteral("fil"), std::nullopt};
  return {l, std::nullopt};
}

void I18n::setDictionary(QHash<QString, QHash<QString, QString>> dict) { st().dict = std::move(dict); }
bool I18n::hasDictionary() { return !st().dict.isEmpty(); }

namespace i18n {
QString t(const QString& source, const Json& args) { return I18n::tr(source, args); }
QString plain(const QString& source, const Json& args) { return I18n::trPlain(source, args); }
QString ltr(const QString& text) {
  if (text.isEmpty()) return text;
  return QChar(0x2066) + text + QChar(0x2069);
}
QString txt(const char* source, const Json& args) { return i18n::t(QString::fromUtf8(source), args); }
QString in(const char* context, const char* source, const Json& args) {
  return I18n::trIn(QString::fromUtf8(context), QString::fromUtf8(source), args);
}
}  // namespace i18n
