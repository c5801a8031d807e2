#include "ui/kit/style.h"

#include <QDir>
#include <QFontDatabase>

namespace st {

namespace {
double g_scale = 1.0;

// The font files name their own families; screens use ours.
void mapFamily(const char* ours, const QString& file) {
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

void drawIcon(QPainter& p, const QRectF& rect, char32_t codePoint, double px, const QColor& color, bool fill) {
  p.save();
  p.setFont(iconFont(px, fill));
  p.setPen(color);
  p.drawText(rect, Qt::AlignCenter, glyph(codePoint));
  p.restore();
}

}  // namespace st
