/*
 * Builds a modal card and lets a coroutine wait for its end. exec() pushes the dialog onto the
 * window's layers, sets the focus and waits on gone_, which finish() or the destructor sets. The
 * card is placed by hand in relayout(), so whatever changes its content or limits has to lead
 * there. Esc and outside clicks go through onDismiss, which by default calls finish().
 */
#include "ui/kit/dialog.h"

#include "core/base/async.h"
#include "core/base/i18n.h"
#include "ui/kit/parts.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/pending.h"
#include "ui/kit/scan_guard.h"
#include "ui/kit/style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

Dialog::Dialog(const QString& title, int width, QWidget* parent)
    : QWidget(parent), width_(width), gone_(std::make_shared<Pending<bool>>()) {
  setObjectName(QStringLiteral("dialog"));
  setFocusPolicy(Qt::StrongFocus);
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("dialogCard"));
  auto* l = new QVBoxLayout(card_);
  l->setContentsMargins(24, 20, 24, 20);
  l->setSpacing(0);
  title_ = new Label(title, 20, 700, Tone::Strong, card_);
  title_->setObjectName(QStringLiteral("dialogTitle"));
  title_->setWrap(true);
  title_->setVisible(!title.isEmpty());
  l->addWidget(title_);
  l->addSpacing(16);
  body_ = new QVBoxLayout;
  body_->setSpacing(12);
  l->addLayout(body_, 1);
  // Takes no room while hidden, the space above it included.
  auto* notice = new QVBoxLayout;
  notice->setContentsMargins(0, 12, 0, 0);
  scanNotice_ = new Label(QString(), 15, 600, Tone::Danger, card_);
  scanNotice_->setObjectName(QStringLiteral("scanNotice"));
  scanNotice_->setWrap(true);
  scanNotice_->hide();
  notice->addWidget(scanNotice_);
  l->addLayout(notice);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(12);
  buttons_->addStretch(1);
  l->addSpacing(20);
  l->addLayout(buttons_);
  onDismiss = [this] { finish(); };
  onScan = [this] {
    refuseScan();
    return false;
  };
  ScanGuard::watch();
}

// Covers a dialog deleted without finish(), for instance along with its parent, so the coroutine
// in exec() does not wait forever. After finish() it sets the flag a second time.
Dialog::~Dialog() { gone_->set(true); }

void Dialog::setTitle(const QString& title) {
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
}

void Dialog::refuseScan() {
  scanNotice_->setText(kit::scanRefusedText());
  scanNotice_->show();
  relayout();
  scanNoticeTimer_.start(async::ms(kit::kToastErrorMs), [this] {
    scanNotice_->hide();
    relayout();
  });
}

void Dialog::setCardWidth(int width) {
  width_ = width;
  relayout();
}

void Dialog::finish() {
  if (finished_) return;
  // Set first, so a second call, such as another click on a button, does nothing.
  finished_ = true;
  gone_->set(true);
  if (auto* layers = Layers::of(this)) {
    layers->pop(this);
  } else {
    hide();
    // Deferred, since finish() often runs inside the click handler of one of the dialog's own
    // buttons.
    deleteLater();
  }
}

// Takes ownership of d in either case, so the caller must not use it after the wait.
QCoro::Task<void> Dialog::exec(QWidget* context, Dialog* d) {
  Layers* layers = Layers::of(context);
  if (!layers) {
    delete d;
    co_return;
  }
  // The coroutine holds its own reference, because the dialog may be deleted while it still waits
  // on this.
  auto gone = d->gone_;
  layers->push(d);
  d->relayout();
  if (d->focusTarget_) {
    d->focusTarget_->setFocus(Qt::OtherFocusReason);
  } else {
    d->setFocus(Qt::OtherFocusReason);
  }
  co_await wait(gone.get());
}

Dialog* Dialog::top(QWidget* context) {
  Layers* layers = Layers::of(context);
  if (!layers) return nullptr;
  // Null as well when the topmost layer is something other than a Dialog.
  return qobject_cast<Dialog*>(layers->top());
}

// Keeps 24 px free on each side while it can. A card of 400 stays 400 in a window 800 wide,
// shrinks to 312 at 360, and never goes below 200. The height is asked for at that final width,
// because wrapped labels grow taller as the card narrows. It is then capped: in a window 600 high,
// content of 700 gets 552, or less if maxHeight_ says so.
void Dialog::relayout() {
  if (width() <= 0 || height() <= 0) return;
  const int w = std::min(width_, std::max(200, width() - 48));
  auto* l = card_->layout();
  int h = l->hasHeightForWidth() ? l->heightForWidth(w) : l->sizeHint().height();
  h = std::max(h, l->minimumSize().height());
  int cap = height() - 48;
  if (maxHeight_ > 0) cap = std::min(cap, maxHeight_);
  h = std::min(h, std::max(120, cap));
  card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  update();
}

void Dialog::resizeEvent(QResizeEvent*) { relayout(); }

bool Dialog::event(QEvent* e) {
  // The dialog itself has no layout, so a change in the card's size needs arrives only as this
  // event.
  if (e->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(e);
}

void Dialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 115));
  p.setPen(Qt::NoPen);
  p.setBrush(st::c(kit::pal(this).neutral().surface));
  // The card's surface is painted here, by the dialog; card_ only holds the contents and gives the
  // geometry.
  p.drawRoundedRect(QRectF(card_->geometry()), 20, 20);
}

void Dialog::mousePressEvent(QMouseEvent* e) {
  if (dismissible_ && !card_->geometry().contains(e->position().toPoint()) && onDismiss) onDismiss();
}

bool Dialog::focusNextPrevChild(bool next) {
  // The window's focus chain runs on into the page under the scrim; only
  // the dialog's own part of it counts.
  QList<QWidget*> chain;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain << w;
  }
  if (chain.isEmpty()) {
    setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  const qsizetype n = chain.size();
  const qsizetype at = chain.indexOf(QApplication::focusWidget());
  // With three controls, forward from the last is (2 + 1) % 3 = 0 and back from the first is (0 +
  // 2) % 3 = 2. If the focus is on none of them, Tab starts at the first and Shift+Tab at the
  // last.
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void Dialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && dismissible_ && onDismiss) {
    onDismiss();
    return;
  }
  QWidget::keyPressEvent(e);
}
