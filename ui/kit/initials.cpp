#include "ui/kit/initials.h"

#include <QTextBoundaryFinder>

namespace kit {
namespace {

// A letter, a digit or a symbol (emoji, flags and their modifiers among them).
bool stands(char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isSymbol(c); }

}  // namespace

QStringList initialGraphemes(const QString& text, int most) {
  QStringList out;
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (out.size() < most) {
    const qsizetype end = f.toNextBoundary();
    if (end <= start) break;
    const QString g = text.mid(start, end - start);
    for (const char32_t c : g.toUcs4()) {
      if (stands(c)) {
        out << g;
        break;
      }
    }
    start = end;
  }
  return out;
}

bool hasLetter(const QString& grapheme) {
  for (const char32_t c : grapheme.toUcs4())
    if (QChar::isLetter(c)) return true;
  return false;
}

}  // namespace kit
