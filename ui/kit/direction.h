#pragma once
// Right-to-left languages: which languages read that way, and the helpers
// that keep painted parts and left-to-right values right in them.

#include <QPainter>
#include <QRectF>
#include <QString>
#include <Qt>

class QLineEdit;
class QWidget;

namespace kit {

// Money, codes, PINs, phone numbers and barcodes read left to right even
// inside right-to-left text: the value is isolated from the text around it.
QString ltr(const QString& text);
// The same, only where w lays out right to left; elsewhere the text stays as it is.
QString ltrIn(const QWidget* w, const QString& text);

// The direction a text reads in inside w: right to left only where w lays
// out right to left and the text holds right-to-left letters, so that money,
// codes, phone numbers and Latin names keep their order in Arabic and Persian.
Qt::LayoutDirection textDirection(const QWidget* w, const QString& text);
Qt::LayoutDirection textDirection(Qt::LayoutDirection layout, const QString& text);

// A name or a code (a product, a client, a barcode) is written by whoever
// keyed it in, not by the translator: it reads in the direction of its first
// strong letter, whatever the window's, so "Milk 3.2% 1 l" keeps its word
// order in Arabic and an Arabic client name reads right to left in English.
Qt::LayoutDirection ownDirection(const QString& text);

// Alignment flags with left and right swapped for right-to-left layouts
// and fixed there, so a text reading the other way still sits where w wants it.
int visualFlags(const QWidget* w, int flags);

// QPainter::drawText in rect, placed by w's direction (or the painter's)
// and read in the text's.
void drawText(QPainter& p, const QWidget* w, const QRectF& rect, int flags, const QString& text);
void drawText(QPainter& p, const QRectF& rect, int flags, const QString& text);
// The same for a name or a code: placed by w's direction, read in its own.
void drawName(QPainter& p, const QWidget* w, const QRectF& rect, int flags, const QString& text);
void drawName(QPainter& p, const QRectF& rect, int flags, const QString& text);

// An empty field shows its cursor where its hint starts: on the right for a
// right-to-left hint, where Qt would put it by the keyboard's direction.
void alignEmptyToHint(QLineEdit* field);
// A new hint for such a field (another language, say): the cursor follows it.
void setHint(QLineEdit* field, const QString& hint);

// A rectangle laid out for left to right, moved to its mirror place inside
// `width` when w lays out right to left.
QRectF mirrored(const QWidget* w, const QRectF& r, double width);
QRectF mirrored(const QWidget* w, const QRectF& r);
// The same inside `within` (an item of a list, say) rather than the whole width.
QRectF mirroredIn(const QWidget* w, const QRectF& r, const QRectF& within);
double mirroredX(const QWidget* w, double x, double width);

// An arrow or chevron that points forward or back turns round in
// right-to-left layouts: the glyph for the other direction.
char32_t directed(const QWidget* w, char32_t forLtr, char32_t forRtl);

}  // namespace kit
