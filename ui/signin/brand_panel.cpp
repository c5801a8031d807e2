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
  const Pal pal = kit::pal(parent ? parent : this);
  const QColor on = pal.onGradient();
  if (season) {
    festive_ = new FestiveLayer(*season, on, this);
  }
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(48, 48, 48, 48);
  col->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->addWidget(new AppIconImage(52, 14));
  auto* word = new Label(QStringLiteral("tarvell"), 34, 900);
  word->setLetterSpacing(-1);
  word->setColor(on);
  top->addWidget(word);
  top->addStretch(1);
  col->addLayout(top);
  col->addStretch(1);

  const QStringList lines = phrase.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    auto* line = new Label(lines[i], 44, 800);
    line->setObjectName(QStringLiteral("phraseLine"));
    line->setLetterSpacing(-0.6);
    line->setLineHeight(1.15);
    line->setWrap(true);
    QColor c = on;
    if (i > 0) c.setAlphaF(c.alphaF() * 0.78);
    line->setColor(c);
    col->addWidget(line);
  }
  col->addStretch(1);
  auto* version = new Label(QStringLiteral("Tarvell ") + QString::fromLatin1(kVersion), 14, 500);
  QColor faint = on;
  faint.setAlphaF(faint.alphaF() * 0.7);
  version->setColor(faint);
  col->addWidget(version);
  if (festive_) festive_->lower();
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
