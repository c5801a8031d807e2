#include "ui/kit/switch_row.h"

#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kKnobW = 46, kKnobH = 28;
}  // namespace

class SwitchRow::Knob : public QWidget {
 public:
  explicit Knob(const SwitchRow* row, QWidget* parent) : QWidget(parent), row_(row) { setFixedSize(kKnobW, kKnobH); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Pal pal = kit::pal(this);
    const bool on = row_->isOn();
    if (!row_->isEnabled()) p.setOpacity(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? pal.primary() : st::c(pal.neutral().divider));
    const QRectF r(rect());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const double d = r.height() - 6;
    const double x = on ? r.right() - 3 - d : r.left() + 3;
    p.setBrush(on ? pal.onPrimary() : QColor(Qt::white));
    p.drawEllipse(QRectF(x, r.top() + 3, d, d));
  }

 private:
  const SwitchRow* row_;
};

SwitchRow::SwitchRow(const QString& title, std::optional<QString> subtitle, bool on,
                     std::function<void(bool)> onToggled, QWidget* parent)
    : QWidget(parent), on_(on), onToggled_(std::move(onToggled)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(16);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  title_ = new Label(title, 15.5, 600, Tone::Strong, this);
  title_->setWrap(true);
  text->addWidget(title_);
  if (subtitle) {
    subtitle_ = new Label(*subtitle, 13.5, 400, Tone::Secondary, this);
    subtitle_->setWrap(true);
    subtitle_->setLineHeight(1.35);
    text->addWidget(subtitle_);
  }
  row->addLayout(text, 1);
  knob_ = new Knob(this, this);
  row->addWidget(knob_, 0, Qt::AlignVCenter);
}

QString SwitchRow::title() const { return title_->text(); }
QString SwitchRow::subtitle() const { return subtitle_ ? subtitle_->text() : QString(); }

void SwitchRow::toggle() {
  if (!isEnabled()) return;
  on_ = !on_;
  knob_->update();
  // The handler may rebuild the screen this row lives in; nothing of this row is touched after it.
  if (auto fn = onToggled_) fn(on_);
}

void SwitchRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) toggle();
}

void SwitchRow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    toggle();
    return;
  }
  QWidget::keyPressEvent(e);
}

void SwitchRow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    knob_->update();
  }
  QWidget::changeEvent(e);
}
