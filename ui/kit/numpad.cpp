/*
 * Draws a number keypad and turns taps and physical keys into the same short key strings. A PadKey
 * reports its string to onKey when tapped. With the hardware option, a KeyHook made on the first
 * show passes the application's key events to handleKey, which calls onKey, onEnter or onTab, or
 * declines the key so that it goes on to the focused widget.
 */
#include "ui/kit/numpad.h"

#include "ui/kit/layers.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool textFieldFocused() {
  QWidget* f = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(f) || qobject_cast<QTextEdit*>(f) || qobject_cast<QPlainTextEdit*>(f) ||
         qobject_cast<QAbstractSpinBox*>(f);
}

}  // namespace

Numpad::Numpad(Options options, QWidget* parent) : QWidget(parent), o_(std::move(options)) {
  // Keypads read 1 2 3 from the left in every language, as phones and
  // card terminals do.
  setLayoutDirection(Qt::LeftToRight);
  auto* grid = new QGridLayout(this);
  // 4 px around every key.
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(8);
  const QStringList keys = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                            QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                            QStringLiteral("9"), o_.allowDecimal ? QStringLiteral(".") : QStringLiteral("00"),
                            QStringLiteral("0"), QStringLiteral("<")};
  for (int i = 0; i < keys.size(); ++i) {
    auto* key = new PadKey(keys[i], o_.onKey, 26, 600, this);
    key->setSizePolicy(QSizePolicy::Expanding, o_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    if (!o_.expand) key->setFixedHeight(static_cast<int>(o_.keyHeight));
    // Three keys to a row: "<" is at index 11, so it lands in row 3, column 2, the bottom right
    // corner.
    grid->addWidget(key, i / 3, i % 3);
  }
  if (o_.expand) {
    for (int r = 0; r < 4; ++r) grid->setRowStretch(r, 1);
  }
  setSizePolicy(QSizePolicy::Preferred, o_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed);
}

void Numpad::showEvent(QShowEvent*) {
  // The handler lives as long as the keypad; later changes of the option do not count.
  if (o_.hardware && !hook_) hook_ = new KeyHook(this, [this](QKeyEvent* e) { return handleKey(e); });
}

bool Numpad::handleKey(QKeyEvent* e) {
  // KeyHook passes releases as well, and a digit's release would otherwise enter it a second time.
  if (e->type() != QEvent::KeyPress) return false;
  if (!isVisible()) return false;
  if (!Layers::isOnTop(this)) return false;
  // Digits typed while a text field has the focus belong to that field.
  if (textFieldFocused()) return false;
  // Shift is let through, since some keyboard layouts need it for the digits.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  // Without onKey nothing is taken, not even Enter or Tab.
  if (!o_.onKey) return false;
  const QString text = e->text();
  // Compared with '0' to '9' because QChar::isDigit would also accept the digits of other scripts.
  if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
    o_.onKey(text);
    return true;
  }
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  // Comma and point both arrive as ".", the one form the caller gets. The numeric block's decimal
  // key is also matched by its code, whatever text it carries. Without allowDecimal these keys are
  // declined.
  if (o_.allowDecimal &&
      (text == QLatin1String(",") || text == QLatin1String(".") || (keypad && e->key() == Qt::Key_Period) ||
       (keypad && e->key() == Qt::Key_Comma))) {
    o_.onKey(QStringLiteral("."));
    return true;
  }
  if (e->key() == Qt::Key_Backspace) {
    o_.onKey(QStringLiteral("<"));
    return true;
  }
  // Holding Enter down must not confirm again and again, while digits and Backspace may repeat.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat() && o_.onEnter) {
    o_.onEnter();
    return true;
  }
  if (e->key() == Qt::Key_Tab && !e->isAutoRepeat() && o_.onTab) {
    o_.onTab();
    return true;
  }
  return false;
}

PadKey::PadKey(QString key, std::function<void(const QString&)> onKey, double px, int weight, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), onKey_(std::move(onKey)), px_(px), weight_(weight) {
  // Named after the string it sends, not its face: the decimal key is "key_." although it shows a
  // comma.
  setObjectName(QStringLiteral("key_") + key_);
  // A tap never takes the focus, so the screen's own key handling goes on.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void PadKey::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  QColor face = st::c(n.fill);
  if (down_) face = pal.dark ? face.lighter(130) : face.darker(108);
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  if (key_ == QLatin1String("<")) {
    st::drawIcon(p, QRectF(rect()), st::icon::kErase, px_, st::c(n.strongText));
    return;
  }
  p.setFont(st::font(px_, weight_));
  p.setPen(st::c(n.strongText));
  p.drawText(QRectF(rect()), Qt::AlignCenter, key_ == QLatin1String(".") ? QStringLiteral(",") : key_);
}

void PadKey::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The second press of a double click also gets here, through QWidget's default double click
  // handler, so quick taps all count.
  down_ = true;
  update();
}

void PadKey::mouseReleaseEvent(QMouseEvent* e) {
  const bool was = down_;
  down_ = false;
  update();
  // Sliding off the key before letting go cancels the tap.
  if (was && rect().contains(e->position().toPoint()) && onKey_) onKey_(key_);
}
