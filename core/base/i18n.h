#pragma once
// Every user-visible text is a Russian source text with {name} placeholders;
// the translator swaps in the current language's entry and fills them.

#include "core/base/json.h"

#include <QHash>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class I18n {
 public:
  // Reads "assets/i18n.json"; a missing or malformed file keeps what is there.
  static QCoro::Task<void> load();

  static QString lang();
  static void setLang(const QString& code);

  // args is a JSON object; its members fill {name} in their order, each in
  // its text form. Anything but an object is treated as no arguments.
  static QString tr(const QString& source, const Json& args);
  // tr for a Russian text that reads two ways ("Возврат" an order status and
  // "Возврат" a button): the language's entry "context|source" when it has
  // one, else its entry for the plain source.
  static QString trIn(const QString& context, const QString& source, const Json& args);

  struct Locale {
    QString language;
    std::optional<QString> country;
  };
  // The locale for the toolkit's own control texts.
  static Locale material();

  // Replaces the dictionary (tests and load).
  static void setDictionary(QHash<QString, QHash<QString, QString>> dict);
  static bool hasDictionary();
};

namespace i18n {
QString t(const QString& source, const Json& args = Json::object());
// t for a source text written as a UTF-8 literal.
QString txt(const char* source, const Json& args = Json::object());
// trIn for a context and a source text written as UTF-8 literals.
QString in(const char* context, const char* source, const Json& args = Json::object());
}
