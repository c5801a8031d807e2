/*
 * Lays out a settings line and leads every way of using it into one path: a click or key calls
 * toggle(), the ToggleSwitch flips, and its callback runs changed(), which tells the owner. The
 * on/off state lives in the switch alone, so the row has no copy to keep in step.
 */
#include "ui/kit/switch_row.h"

#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"
#include "ui/kit/toggle_switch.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SwitchRow::SwitchRow(const QString& title, std::optional<QString> subtitle, bool on,
                     std::function<void(bool)> onToggled, QWidget* parent, Density density)
    : QWidget(parent), onToggled_(std::move(onToggled)) {
  const bool roomy = density == Density::Roomy;
  setCursor(Qt::PointingHandCursor);
  // Only the Tab key brings focus here; a click on the row leaves it in the field being edited.
  setFocusPolicy(Qt::TabFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, roomy ? 10 : 4, 0, roomy ? 10 : 4);
  row->setSpacing(roomy ? 16 : 12);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  title_ = new Label(title, roomy ? 15.5 : 15, roomy ? 600 : 500, Tone::Strong, this);
  title_->setWrap(true);
  text->addWidget(title_);
  // Without a subtitle subtitle_ stays null, which subtitle() reads back as an empty string. An
  // empty but present subtitle still gets a label.
  if (subtitle) {
    subtitle_ = new Label(*subtitle, roomy ? 13.5 : 13, 400, roomy ? Tone::Secondary : Tone::Muted, this);
    subtitle_->setWrap(true);
    if (roomy) subtitle_->setLineHeight(1.35);
    text->addWidget(subtitle_);
  }
  row->addLayout(text, 1);
  switch_ = new ToggleSwitch(on, [this](bool now) { changed(now); }, this);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
}

QString SwitchRow::title() const { return title_->text(); }
QString SwitchRow::subtitle() const { return subtitle_ ? subtitle_->text() : QString(); }

bool SwitchRow::isOn() const { return switch_->isOn(); }

// isEnabled() is false under a disabled parent too, so calls from code are stopped just as taps
// are.
void SwitchRow::toggle() {
  if (isEnabled()) switch_->toggle();
}

// The handler runs from a local copy: if it deletes the row, onToggled_ goes too, and a function
// must not be destroyed while it runs.
void SwitchRow::changed(bool on) {
  // The handler may rebuild the screen this row lives in; nothing of this row is touched after it.
  if (auto fn = onToggled_) fn(on);
}

// A press that is dragged off the row and released outside changes nothing.
void SwitchRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) toggle();
}

void SwitchRow::keyPressEvent(QKeyEvent* e) {
  // Returning without the base class leaves the key accepted, so it does not travel on to the
  // parent as well.
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    toggle();
    return;
  }
  QWidget::keyPressEvent(e);
}

void SwitchRow::changeEvent(QEvent* e) {
  // Qt sends this also when a parent is enabled or disabled, so the cursor follows the state in
  // effect.
  if (e->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    switch_->update();
  }
  QWidget::changeEvent(e);
}
