/*
 * Makes the till's fonts and does its shared painting. loadFonts() registers the font files and
 * ties our family names to the names inside them, so it has to run before text or icons made by
 * font() and iconFont() can show in those faces. The text scale is shared by the whole program and
 * is read when a font is built: fonts made earlier keep their old size. fillRounded() also keeps
 * its painted pictures for the whole program, without a lock, so it belongs to one thread.
 */
#include "ui/kit/style.h"

#include <QDir>
#include <QHash>
#include <QPixmap>
#include <QTransform>
#include <cmath>
#include <QFontDatabase>

namespace st {

namespace {
double g_scale = 1.0;

// The font files name their own families; screens use ours.
void mapFamily(const char* ours, const QString& file) {
  // A file that cannot be loaded gives -1; our name then gets no substitute from it, and nothing
  // is reported.
  const int id = QFontDatabase::addApplicationFont(file);
  if (id < 0) return;
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (!families.isEmpty()) QFont::insertSubstitution(QString::fromLatin1(ours), families.front());
}
}  // namespace

void loadFonts(const QString& folder) {
  const QDir dir(folder);
  for (const QString& f : dir.entryList({QStringLiteral("Roboto-*.ttf")}, QDir::Files)) {
    mapFamily(kUiFamily, dir.filePath(f));
  }
  // These faces need no mapping: uiFamilies() asks for them by the names in kScriptFamilies.
  for (const QString& f : dir.entryList({QStringLiteral("NotoSans*UI-*.ttf")}, QDir::Files)) {
    QFontDatabase::addApplicationFont(dir.filePath(f));
  }
  mapFamily(kIconFamily, dir.filePath(QStringLiteral("Phosphor.ttf")));
  mapFamily(kIconFillFamily, dir.filePath(QStringLiteral("Phosphor-Fill.ttf")));
}

void setTextScale(double scale) { g_scale = std::clamp(scale, 0.85, 1.4); }
double textScale() { return g_scale; }

QStringList uiFamilies() {
  QStringList out{QString::fromLatin1(kUiFamily)};
  for (const char* family : kScriptFamilies) out << QString::fromLatin1(family);
  return out;
}

QFont font(double px, int weight) {
  QFont f;
  f.setFamilies(uiFamilies());
  // 15 px at a scale of 1.4 gives 21. The lower bound of 1 is there because Qt refuses a pixel
  // size of zero or less.
  f.setPixelSize(std::max(1, qRound(px * g_scale)));
  // Our weights are CSS-like (100..900); Qt takes the same scale.
  f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
  return f;
}

QFont iconFont(double px, bool fill) {
  QFont f(QString::fromLatin1(fill ? kIconFillFamily : kIconFamily));
  f.setPixelSize(std::max(1, qRound(px)));
  return f;
}

QString glyph(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

namespace {

// Everything that changes the picture's pixels must be in this key; a property left out would let
// one shape be drawn with another's picture.
struct RoundedKey {
  double w, h, radius, dpr;
  QRgb rgba;
  bool operator==(const RoundedKey&) const = default;
};

// QHash finds this through the key's namespace, so it has to stay beside RoundedKey. It must cover
// no field that operator== ignores.
size_t qHash(const RoundedKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.w, k.h, k.radius, k.dpr, k.rgba);
}

// Multiplying and mapping coordinates leaves tiny errors, so 11.9999999 still counts as 12.
bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

}  // namespace

void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& color) {
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QTransform& t = p.deviceTransform();
  // At a ratio of 1 without scaling, a 120 by 40 shape at (8, 8) is copied, while the same shape
  // at (8.5, 8) is painted in place.
  const QPointF at = t.map(rect.topLeft());
  // Only a shape that lands on whole device pixels is copied: anywhere else
  // the copy would be smoothed differently from the shape painted there.
  const bool copyable = t.type() <= QTransform::TxTranslate && whole(at.x()) && whole(at.y()) &&
                        whole(rect.width() * dpr) && whole(rect.height() * dpr) && rect.width() > 0 &&
                        rect.height() > 0 && rect.width() * dpr <= 2048 && rect.height() * dpr <= 2048;
  // Both ways of filling go through this one function, so they cannot drift apart. It changes the
  // painter's hint, pen and brush, hence the save and restore around the caller's painter below.
  const auto paint = [&](QPainter& on, const QRectF& at) {
    on.setRenderHint(QPainter::Antialiasing);
    on.setPen(Qt::NoPen);
    on.setBrush(color);
    on.drawRoundedRect(at, radius, radius);
  };
  if (!copyable) {
    p.save();
    paint(p, rect);
    p.restore();
    return;
  }
  static QHash<RoundedKey, QPixmap> pictures;
  constexpr qsizetype kMost = 64;
  const RoundedKey key{rect.width(), rect.height(), radius, dpr, color.rgba()};
  auto it = pictures.constFind(key);
  if (it == pictures.constEnd()) {
    // The 65th different shape empties the whole store, which bounds its memory without tracking
    // age. The iterator is set anew by the insert below, so clearing here leaves no stale one in
    // use.
    if (pictures.size() >= kMost) pictures.clear();
    QPixmap pic(qRound(rect.width() * dpr), qRound(rect.height() * dpr));
    pic.setDevicePixelRatio(dpr);
    pic.fill(Qt::transparent);
    QPainter pp(&pic);
    paint(pp, QRectF(QPointF(0, 0), rect.size()));
    // Painting must end before the picture goes into the hash: copying a pixmap with an active
    // painter makes a full copy instead of sharing it.
    pp.end();
    it = pictures.insert(key, pic);
  }
  p.drawPixmap(rect.topLeft(), *it);
}

void drawIcon(QPainter& p, const QRectF& rect, char32_t codePoint, double px, const QColor& color, bool fill) {
  p.save();
  p.setFont(iconFont(px, fill));
  p.setPen(color);
  p.drawText(rect, Qt::AlignCenter, glyph(codePoint));
  p.restore();
}

}  // namespace st
