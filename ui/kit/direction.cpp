/*
 * Decides how text reads and where things sit in left-to-right and right-to-left layouts. The
 * drawing functions separate two questions: the layout direction places the text in its rectangle,
 * and a direction taken from the text orders its characters. The mirroring helpers flip rectangles
 * and points worked out left to right, and change nothing in a left-to-right layout. A null widget
 * counts as left to right throughout.
 */
#include "ui/kit/direction.h"

#include "core/base/i18n.h"

#include <QLineEdit>
#include <QStyle>
#include <QWidget>

namespace kit {

QString ltr(const QString& text) { return i18n::ltr(text); }

Qt::LayoutDirection textDirection(const QWidget* w, const QString& text) {
  return textDirection(w ? w->layoutDirection() : Qt::LeftToRight, text);
}

Qt::LayoutDirection textDirection(Qt::LayoutDirection layout, const QString& text) {
  if (layout != Qt::RightToLeft) return Qt::LeftToRight;
  // One right-to-left letter anywhere is enough, so in a right-to-left layout a Latin word
  // followed by a Hebrew one still reads from the right.
  for (const QChar c : text) {
    const QChar::Direction d = c.direction();
    if (d == QChar::DirR || d == QChar::DirAL) return Qt::RightToLeft;
  }
  return Qt::LeftToRight;
}

// The first letter with a direction decides, whatever the layout; digits and punctuation are
// passed over, so "12 abc" reads left to right.
Qt::LayoutDirection ownDirection(const QString& text) {
  for (const QChar c : text) {
    const QChar::Direction d = c.direction();
    if (d == QChar::DirR || d == QChar::DirAL) return Qt::RightToLeft;
    if (d == QChar::DirL) return Qt::LeftToRight;
  }
  return Qt::LeftToRight;
}

int visualFlags(const QWidget* w, int flags) {
  const Qt::LayoutDirection dir = w ? w->layoutDirection() : Qt::LeftToRight;
  const int horizontal = flags & Qt::AlignHorizontal_Mask;
  // Only the horizontal part is swapped; vertical and text flags pass through unchanged.
  return (flags & ~int(Qt::AlignHorizontal_Mask)) | int(QStyle::visualAlignment(dir, Qt::Alignment(horizontal)));
}

namespace {

// Placed by the painter's layout direction, read in `reading`.
void drawReading(QPainter& p, const QRectF& rect, int flags, const QString& text, Qt::LayoutDirection reading) {
  const Qt::LayoutDirection layout = p.layoutDirection();
  const int horizontal = flags & Qt::AlignHorizontal_Mask;
  const int placed =
      (flags & ~int(Qt::AlignHorizontal_Mask)) | int(QStyle::visualAlignment(layout, Qt::Alignment(horizontal)));
  // The alignment is resolved before this switch, and comes back marked absolute, so drawText does
  // not flip it again. In a right-to-left layout a left-aligned Latin text thus sits on the right
  // but reads left to right.
  p.setLayoutDirection(reading);
  p.drawText(rect, placed, text);
  p.setLayoutDirection(layout);
}

// Runs draw with the painter laid out in w's direction.
template <class Draw>
void inDirectionOf(QPainter& p, const QWidget* w, Draw draw) {
  const Qt::LayoutDirection was = p.layoutDirection();
  p.setLayoutDirection(w ? w->layoutDirection() : Qt::LeftToRight);
  draw();
  p.setLayoutDirection(was);
}

}  // namespace

void drawText(QPainter& p, const QWidget* w, const QRectF& rect, int flags, const QString& text) {
  inDirectionOf(p, w, [&] { drawText(p, rect, flags, text); });
}

void drawText(QPainter& p, const QRectF& rect, int flags, const QString& text) {
  drawReading(p, rect, flags, text, textDirection(p.layoutDirection(), text));
}

void drawName(QPainter& p, const QWidget* w, const QRectF& rect, int flags, const QString& text) {
  inDirectionOf(p, w, [&] { drawName(p, rect, flags, text); });
}

void drawName(QPainter& p, const QRectF& rect, int flags, const QString& text) {
  // Unlike drawText, this lets a Hebrew name read from the right even in a left-to-right layout.
  drawReading(p, rect, flags, text, ownDirection(text));
}

namespace {

void followHint(QLineEdit* field) {
  const Qt::Alignment keep = field->alignment() & ~Qt::Alignment(Qt::AlignHorizontal_Mask);
  // Absolute: an empty field takes its direction from the keyboard, not from the widget.
  const bool right = field->text().isEmpty() && textDirection(field, field->placeholderText()) == Qt::RightToLeft;
  field->setAlignment(keep | (right ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft));
}

}  // namespace

void alignEmptyToHint(QLineEdit* field) {
  followHint(field);
  // Typing the first character or clearing the field changes which rule applies. Call this once
  // per field, as each call adds another connection.
  QObject::connect(field, &QLineEdit::textChanged, field, [field] { followHint(field); });
}

void setHint(QLineEdit* field, const QString& hint) {
  field->setPlaceholderText(hint);
  // A new placeholder does not emit textChanged, so the alignment is renewed here.
  followHint(field);
}

QString ltrIn(const QWidget* w, const QString& text) {
  return w && w->layoutDirection() == Qt::RightToLeft ? ltr(text) : text;
}

QRectF mirrored(const QWidget* w, const QRectF& r, double width) {
  if (!w || w->layoutDirection() != Qt::RightToLeft) return r;
  // In a width of 480, a rectangle from 60 to 80 lands at 400 to 420; flipping it twice gives the
  // original back.
  return QRectF(width - r.right(), r.top(), r.width(), r.height());
}

QRectF mirroredIn(const QWidget* w, const QRectF& r, const QRectF& within) {
  if (!w || w->layoutDirection() != Qt::RightToLeft) return r;
  // The same flip inside an area that need not start at 0: within 10 to 110, a rectangle from 20
  // to 50 moves to 70 to 100.
  return QRectF(within.left() + within.right() - r.right(), r.top(), r.width(), r.height());
}

QRectF mirrored(const QWidget* w, const QRectF& r) { return mirrored(w, r, w ? w->width() : 0); }

double mirroredX(const QWidget* w, double x, double width) {
  // For a single point, such as the pointer; a rectangle needs mirrored(), since its right edge
  // becomes the left one.
  return w && w->layoutDirection() == Qt::RightToLeft ? width - x : x;
}

char32_t directed(const QWidget* w, char32_t forLtr, char32_t forRtl) {
  return w && w->layoutDirection() == Qt::RightToLeft ? forRtl : forLtr;
}

}  // namespace kit
