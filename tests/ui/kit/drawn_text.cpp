#include "tests/ui/kit/drawn_text.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QWidget>

namespace {

class Recorder : public QPaintEngine {
 public:
  Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & DirtyTransform) transform_ = state.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    drawn.push_back({item.text(), transform_.map(p), item.width(), bool(item.renderFlags() & QTextItem::RightToLeft),
                     item.font()});
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> drawn;

 private:
  QTransform transform_;
};

class Device : public QPaintDevice {
 public:
  explicit Device(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable Recorder engine;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }

 private:
  QSize size_;
};

}  // namespace

std::vector<DrawnText> drawnTexts(QWidget* w) {
  Device device(w->size());
  QPainter p(&device);
  // A widget painting in its window starts from the application's direction;
  // a painter on any other device from none, which would hide what the
  // window shows.
  p.setLayoutDirection(QGuiApplication::layoutDirection());
  w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  return device.engine.drawn;
}

namespace {

// Where the piece of a run from index `at` on starts, on the left.
double leftOf(const DrawnText& d, qsizetype at, qsizetype length) {
  const QFontMetricsF fm(d.font);
  // Within one run the letters follow its direction.
  if (d.rightToLeft) return d.at.x() + d.width - fm.horizontalAdvance(d.text.left(at + length));
  return d.at.x() + fm.horizontalAdvance(d.text.left(at));
}

}  // namespace

std::optional<double> xOf(const std::vector<DrawnText>& drawn, const QString& needle) {
  // Qt paints a text in runs split at digits and signs too: a run that is
  // the needle itself comes first, so a letter is not found inside a word.
  for (const DrawnText& d : drawn)
    if (d.text.trimmed() == needle) return leftOf(d, d.text.indexOf(needle), needle.size());
  for (const DrawnText& d : drawn)
    if (const qsizetype at = d.text.indexOf(needle); at >= 0) return leftOf(d, at, needle.size());
  return std::nullopt;
}

void expectReadingOrder(const std::vector<DrawnText>& drawn, const NameCase& c, const char* where) {
  const auto a = xOf(drawn, QString::fromUtf8(c.first)), b = xOf(drawn, QString::fromUtf8(c.last));
  ASSERT_TRUE(a && b) << where << ": the name is not painted";
  if (c.readsLtr)
    EXPECT_LT(*a, *b) << where << ": " << c.name << " does not read left to right";
  else
    EXPECT_GT(*a, *b) << where << ": " << c.name << " does not read right to left";
}
