/*
 * Paints a palette gradient and lays the brand word, the phrase lines and the version over it,
 * with a layer of seasonal symbols behind them when a season is given. The constructor builds the
 * widgets once; recolour sets their colours from the current palette, and runs again on each show
 * and from the callback given to PalScope. The symbol layer is outside the layout, so resizeEvent
 * has to size it.
 */
#include "ui/signin/brand_panel.h"

#include "core/base/assets.h"
#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"
#include "ui/signin/festive_layer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

BrandPanel::BrandPanel(const QString& phrase, std::optional<Season> season, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("brand"));
  if (season) {
    festive_ = new FestiveLayer(*season, kit::pal(this).onGradient(), this);
  }
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(48, 48, 48, 48);
  col->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->addWidget(new AppIconImage(52, 14));
  word_ = new Label(QStringLiteral("tarvell"), 34, 900);
  word_->setLetterSpacing(-1);
  top->addWidget(word_);
  top->addStretch(1);
  col->addLayout(top);
  col->addStretch(1);

  // Split keeps empty parts, so a blank line in the phrase still takes up a label of its own.
  const QStringList lines = phrase.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    auto* line = new Label(lines[i], 44, 800);
    line->setObjectName(QStringLiteral("phraseLine"));
    line->setLetterSpacing(-0.6);
    line->setLineHeight(1.15);
    line->setWrap(true);
    lines_.push_back(line);
    col->addWidget(line);
  }
  col->addStretch(1);
  version_ = new Label(QStringLiteral("Tarvell ") + QString::fromLatin1(kVersion), 14, 500);
  col->addWidget(version_);
  // The symbols cover the whole panel, so they must sit beneath the labels in the stacking order.
  if (festive_) festive_->lower();
  recolour();
}

void BrandPanel::recolour() {
  const QColor on = kit::pal(this).onGradient();
  auto faded = [&on](double opacity) {
    QColor c = on;
    c.setAlphaF(c.alphaF() * opacity);
    return c;
  };
  word_->setColor(on);
  // Opacity multiplies the alpha the colour already has: at alpha 0.5, later lines get 0.39 while
  // the first keeps 0.5.
  for (size_t i = 0; i < lines_.size(); ++i) lines_[i]->setColor(i > 0 ? faded(0.78) : on);
  version_->setColor(faded(0.7));
  if (festive_) festive_->setColor(on);
}

void BrandPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  recolour();
  // A panel can be shown many times; the flag keeps repeated shows from registering the callback
  // again.
  if (!palHooked_) palHooked_ = PalScope::follow(this, [this] { recolour(); });
}

void BrandPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kit::pal(this).gradient(QRectF(rect())));
}

void BrandPanel::resizeEvent(QResizeEvent*) {
  if (festive_) festive_->setGeometry(rect());
}

AppIconImage::AppIconImage(double size, double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
  setFixedSize(qRound(size), qRound(size));
}

void AppIconImage::paintEvent(QPaintEvent*) {
  // Loaded at the first paint and shared by all instances, so a missing icon is not looked up
  // again.
  static const QPixmap icon(assets::path(QStringLiteral("assets/icon.png")));
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.setClipPath(clip);
  if (!icon.isNull()) {
    p.drawPixmap(rect(), icon);
    return;
  }
  p.fillRect(rect(), QColor(0xFF12B76A));
  st::drawIcon(p, QRectF(rect()), st::icon::kCheck, width() * 0.55, Qt::white, true);
}
