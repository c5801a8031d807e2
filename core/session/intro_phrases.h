#pragma once
// The two-line texts of the sign-in brand panel: the product's motto and the
// friendly shop phrases in the 16 interface languages, the lists the server
// sends in place of a language's phrases, and the rule that picks one.

#include "core/base/json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class IntroPhrases {
 public:
  // A number from 0 to bound - 1; tests put a fixed sequence here.
  using Random = std::function<int(int bound)>;

  // Language code -> the server's phrases for it; empty at start.
  static inline QHash<QString, QStringList> server;

  // The interface languages in table order.
  static const QStringList& langs();

  // "ru" for the languages of the Russian-speaking region, "en" for all others.
  static QString _fallback(const QString& lang);
  static QString mottoOf(const QString& lang);
  // The server's list when it has one, else the built-in phrases.
  static QStringList of(const QString& lang);
  // Phrase `index` of `of(lang)`; the motto for an index out of range.
  static QString textOf(const QString& lang, int index);

  // The next index to show, -1 for the motto: the motto on a first start,
  // never the same phrase twice in a row. `random` defaults to the process's.
  static int pick(int count, std::optional<int> last, const Random& random = {});
  static int pickIndex(int count, int last, const Random& random);

  // Takes the server's lists from the "introLists" preference: every key whose
  // value is a list, its elements in their text form. Anything else is left.
  static void takeServerLists(const Json& lists);
};
