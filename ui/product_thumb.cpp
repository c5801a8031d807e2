/*
 * Paints a product's initials in the middle of its widget. paintEvent passes the widget's
 * rectangle and name to paint, which gets its text from initials and reads no field of the object.
 */
#include "ui/product_thumb.h"

#include <QPainter>

// Placeholder until the thumbnail lands: initials only.
ProductThumb::ProductThumb(std::optional<QString> photo, QString name, double size, double, bool expand, QWidget* parent)
    : QWidget(parent), photo_(std::move(photo)), name_(std::move(name)), size_(size), expand_(expand) {}
void ProductThumb::setPhoto(std::optional<QString> photo) { photo_ = std::move(photo); }
void ProductThumb::setName(QString name) {
  name_ = std::move(name);
  update();
}
void ProductThumb::paint(QPainter& p, const QRectF& r, const QString& name, const QImage*, bool, bool) {
  p.drawText(r, Qt::AlignCenter, initials(name));
}
// Outer blanks go first, so " tea cup" gives "TE"; a one-letter name gives one letter and an empty
// name gives nothing.
QString ProductThumb::initials(const QString& name) { return name.trimmed().left(2).toUpper(); }
QColor ProductThumb::tint(const QString&) { return QColor(0xFF12B76A); }
const QImage* ProductThumb::cachedImage(const std::optional<QString>&) { return nullptr; }
void ProductThumb::fetch(const QString&, QObject*, std::function<void()>) {}
// A square; a fraction of a pixel is cut off.
QSize ProductThumb::sizeHint() const { return QSize(int(size_), int(size_)); }
void ProductThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), name_, nullptr, expand_, false);
}
void ProductThumb::showEvent(QShowEvent*) {}
