#include "ui/kit/pin_field.h"

#include "ui/kit/style.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// The size of the text of every other field (the theme's field rule).
constexpr double kHintPx = 16;
// QLineEdit keeps this much beside its text inside the contents.
constexpr int kSideMargin = 2;
}  // namespace

PinField::PinField(int digits, const QString& hint, QWidget* parent)
    : QLineEdit(parent), digits_(digits), hint_(hint) {
  setAccessibleName(hint);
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

QFont PinField::hintFont() const { return st::font(kHintPx); }

QRect PinField::hintRect() const {
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).marginsRemoved(textMargins());
  return r.adjusted(kSideMargin, 0, -kSideMargin, 0);
}

void PinField::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  if (hint_.isEmpty() || !text().isEmpty()) return;
  QPainter p(this);
  const QFont f = hintFont();
  p.setFont(f);
  p.setPen(palette().color(QPalette::PlaceholderText));
  const QRect r = hintRect();
  // The digits read left to right in every language; the hint reads as the language does.
  const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
  p.setLayoutDirection(QApplication::layoutDirection());
  p.drawText(r, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
             QFontMetricsF(f).elidedText(hint_, Qt::ElideRight, r.width()));
}
