#include "ui/kit/initials.h"

#include <QTextBoundaryFinder>

namespace kit {
namespace {

// A letter, a digit or a symbol (emoji, flags and their modifiers among them).
bool stands(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other: return true;
    default: return false;
  }
}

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
