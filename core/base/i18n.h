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
  // The reading direction of a language ("ar" and "fa" read right to left):
  // screens and receipts are laid out in it.
  static Qt::LayoutDirection directionOf(const QString& code);

  // args is a JSON object; its members fill {name} in their order, each in
  // its text form. Anything but an object is treated as no arguments.
  static QString tr(const QString& source, const Json& args);
  // tr for a text that is stored in a record or sent rather than drawn: the
  // same words with no display marks, none added and none kept from a value
  // (a bonus title the translator filled in for the screen, say).
  static QString trPlain(const QString& source, const Json& args);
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
// The text for the screen: in Arabic and Persian each filled-in value is
// isolated from the sentence around it.
QString t(const QString& source, const Json& args = Json::object());
// The text to store or send (order notes, the activity log): another device,
// the server or a search reads it, so it carries no marks meant for drawing.
QString plain(const QString& source, const Json& args = Json::object());
// t for a source text written as a UTF-8 literal.
QString txt(const char* source, const Json& args = Json::object());
// trIn for a context and a source text written as UTF-8 literals.
QString in(const char* context, const char* source, const Json& args = Json::object());
// text between a left-to-right isolate and its end mark: figures, times and
// codes keep their own order inside a right-to-left line. Empty stays empty.
QString ltr(const QString& text);
}
