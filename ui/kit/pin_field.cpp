#include "ui/kit/pin_field.h"

#include "ui/kit/style.h"

PinField::PinField(int digits, const QString& placeholder, QWidget* parent) : QLineEdit(parent), digits_(digits) {
  setPlaceholderText(placeholder);
  setEchoMode(QLineEdit::Password);
  // A PIN is typed left to right in every language.
  setLayoutDirection(Qt::LeftToRight);
  setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  QFont f = st::font(22, 600);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 8);
  setFont(f);
  // The theme's field rule sets the size; this field's own rule wins over it. 8226 is "•".
  setStyleSheet(QStringLiteral("font-size: %1px; letter-spacing: 8px; lineedit-password-character: 8226;")
                    .arg(qRound(22 * st::textScale())));
  setMinimumHeight(60);
  // A validator would refuse a whole paste for one stray letter; filtering keeps the digits of it.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QString kept = keepDigits(text, digits_);
    if (kept == text) return;
    const int cursor = std::min<int>(static_cast<int>(kept.size()), cursorPosition());
    setText(kept);
    setCursorPosition(cursor);
  });
}

QString PinField::keepDigits(const QString& text, int digits) {
  QString out;
  for (const QChar ch : text) {
    if (out.size() >= digits) break;
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) out += ch;
  }
  return out;
}
