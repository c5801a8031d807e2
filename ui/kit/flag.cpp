/*
 * Produces the picture of a flag, as a QImage for other painters or shown by the widget.
 * Flag::image() tries the shipped SVG through svgOf(), then the emoji glyph through glyphOf(), and
 * last draws a grey box with the code's first two characters. Both lookups keep their results in
 * static caches, failures included.
 */
#include "ui/kit/flag.h"

#include "core/base/assets.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <memory>

namespace {

constexpr const char* kEmojiFamily = "Noto Color Emoji";

// The flag glyph drawn large once, cropped to its painted pixels.
QImage glyphOf(const QString& code) {
  static QHash<QString, QImage> cache;
  if (auto it = cache.find(code); it != cache.end()) return *it;
  QImage out;
  // Only two ASCII letters map to regional indicators, and the offset from 'A' needs them in upper
  // case, which image() sees to: "TJ" becomes 0x1F1F9 and 0x1F1EF.
  if (code.size() == 2 && code[0].isLetter() && code[1].isLetter() && code[0].unicode() < 128 &&
      code[1].unicode() < 128) {
    const char32_t pair[2] = {static_cast<char32_t>(0x1F1E6 + (code[0].unicode() - 'A')),
                              static_cast<char32_t>(0x1F1E6 + (code[1].unicode() - 'A'))};
    QImage canvas(160, 160, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    QFont f(QString::fromLatin1(kEmojiFamily));
    f.setPixelSize(109);  // the size the colour bitmaps are drawn at
    p.setFont(f);
    p.drawText(canvas.rect(), Qt::AlignCenter, QString::fromUcs4(pair, 2));
    p.end();
    QRect box;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        // The threshold skips nearly transparent edge pixels, which would widen the crop.
        if (qAlpha(canvas.pixel(x, y)) > 8) box |= QRect(x, y, 1, 1);
      }
    }
    // Two regional letters side by side mean the font has no flag for them.
    if (box.isValid() && box.width() <= box.height() * 2) out = canvas.copy(box);
  }
  // A null image is stored too, so a code without a glyph is not drawn again.
  cache.insert(code, out);
  return out;
}

// The flag drawing the data folder ships ("assets/flags/tj.svg"), loaded once.
QSvgRenderer* svgOf(const QString& upper) {
  // Anything but two capitals A to Z is refused before it can become part of a file path.
  const bool plain = upper.size() == 2 && upper[0] >= QLatin1Char('A') && upper[0] <= QLatin1Char('Z') &&
                     upper[1] >= QLatin1Char('A') && upper[1] <= QLatin1Char('Z');
  if (!plain) return nullptr;
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;  // by file
  const QString path = assets::path(QStringLiteral("assets/flags/") + upper.toLower() + QStringLiteral(".svg"));
  if (auto it = cache.find(path); it != cache.end()) return it->get();
  std::shared_ptr<QSvgRenderer> svg;
  if (QFile::exists(path)) {
    svg = std::make_shared<QSvgRenderer>(path);
    if (!svg->isValid()) svg.reset();
  }
  // A missing or invalid file is remembered as a null pointer, so the disk is not asked again for
  // this path.
  cache.insert(path, svg);
  return svg.get();
}

}  // namespace

bool Flag::hasDrawing(const QString& code) { return svgOf(code.toUpper()) != nullptr; }

Flag::Flag(const QString& code, double size, QWidget* parent) : QWidget(parent), code_(code.toUpper()), size_(size) {
  setFixedSize(qRound(size), qRound(size * 0.7));
}

QImage Flag::image(const QString& code, double size, qreal ratio) {
  const QString upper = code.toUpper();
  const QSizeF logical(size, size * 0.7);
  // The buffer is in device pixels while painting stays in logical ones: size 24 at ratio 2 gives
  // 48 x 34, the height rounded from 33.6.
  QImage img((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), logical), 3, 3);
  p.setClipPath(clip);
  if (QSvgRenderer* svg = svgOf(upper)) {
    // The drawing fills the whole box at its own proportions; what sticks out is cut by the clip
    // path.
    svg->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    svg->render(&p, QRectF(QPointF(0, 0), logical));
    return img;
  }
  const QImage glyph = glyphOf(upper);
  if (!glyph.isNull()) {
    p.drawImage(QRectF(QPointF(0, 0), logical), glyph);
  } else {
    p.fillRect(QRectF(QPointF(0, 0), logical), QColor(0xFFEFF1F4));
    p.setPen(QColor(0xFF475467));
    p.setFont(st::font(size * 0.32, 700));
    p.drawText(QRectF(QPointF(0, 0), logical), Qt::AlignCenter, upper.left(2));
  }
  return img;
}

void Flag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(QPointF(0, 0), image(code_, size_, devicePixelRatioF()));
}
