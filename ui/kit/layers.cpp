#include "ui/kit/layers.h"

#include "ui/kit/pal_scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

Layers* Layers::root(QWidget* host, PalScope** scope) {
  auto* l = new QVBoxLayout(host);
  l->setContentsMargins(0, 0, 0, 0);
  auto* palScope = new PalScope(host);
  l->addWidget(palScope);
  auto* sl = new QVBoxLayout(palScope);
  sl->setContentsMargins(0, 0, 0, 0);
  auto* layers = new Layers(palScope);
  sl->addWidget(layers);
  if (scope) *scope = palScope;
  return layers;
}

Layers::Layers(QWidget* parent) : QWidget(parent) {
  connect(qApp, &QApplication::focusChanged, this, &Layers::keepFocusOnTop);
}

bool Layers::covered(const QWidget* w) const {
  const QWidget* over = top();
  if (!w || over == page_) return false;
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    if (p == over) return false;
    if (p == page_) return true;
    for (const Layer& layer : stack_)
      if (layer.widget && p == layer.widget) return true;
    if (p == this) return false;
  }
  return false;
}

void Layers::keepFocusOnTop(QWidget* old, QWidget* now) {
  // A Tab past a dialog's last control, or a click that reached the page,
  // would let keys act on the screen under the scrim (a scan changing the
  // cart being paid).
  if (!covered(now)) return;
  QWidget* over = top();
  QWidget* back = old && !covered(old) && over->isAncestorOf(old) ? old : over;
  back->setFocus(Qt::OtherFocusReason);
}

void Layers::setPage(QWidget* page) {
  if (page_ == page) return;
  if (page_) {
    page_->hide();
    page_->deleteLater();
  }
  page_ = page;
  if (!page) return;
  page->setParent(this);
  page->setGeometry(rect());
  page->show();
  page->lower();
}

void Layers::push(QWidget* layer) {
  // The window's own record of its focus: it holds also while another
  // application has the keyboard.
  QWidget* had = window()->focusWidget();
  layer->setParent(this);
  layer->setGeometry(rect());
  stack_.push_back(Layer{layer, had && isAncestorOf(had) ? had : nullptr});
  layer->show();
  layer->raise();
}

void Layers::pop(QWidget* layer) {
  QPointer<QWidget> before;
  const bool wasTop = layer && top() == layer;
  const auto at = std::find_if(stack_.begin(), stack_.end(), [layer](const Layer& l) { return l.widget == layer; });
  if (at != stack_.end()) {
    before = at->focusBefore;
    // A layer above that came while this one had the keyboard goes back to
    // where this one would have.
    for (auto next = at + 1; next != stack_.end(); ++next) {
      if (!next->widget) continue;
      if (!next->focusBefore || layer->isAncestorOf(next->focusBefore)) next->focusBefore = before;
      break;
    }
  }
  std::erase_if(stack_, [layer](const Layer& l) { return l.widget.isNull() || l.widget == layer; });
  if (layer) {
    layer->hide();
    layer->deleteLater();
  }
  if (wasTop) giveFocusBack(before);
}

void Layers::giveFocusBack(QWidget* before) {
  if (before && isAncestorOf(before) && before->isVisible() && before->isEnabled() && !covered(before)) {
    before->setFocus(Qt::OtherFocusReason);
    return;
  }
  // A dialog under the one that went keeps its keys working; a page is left
  // to its screen, which knows which of its fields should have them.
  QWidget* over = top();
  if (over && over != page_) over->setFocus(Qt::OtherFocusReason);
}

QWidget* Layers::top() const {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (it->widget) return it->widget;
  }
  return page_;
}

void Layers::resizeEvent(QResizeEvent*) {
  if (page_) page_->setGeometry(rect());
  for (const Layer& l : stack_) {
    if (l.widget) l.widget->setGeometry(rect());
  }
  for (QObject* o : children()) {
    // Floating children (toasts) place themselves on resize.
    if (auto* f = dynamic_cast<Floating*>(o)) f->place();
  }
}

Layers* Layers::of(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    if (auto* l = qobject_cast<const Layers*>(p)) return const_cast<Layers*>(l);
  }
  return nullptr;
}

bool Layers::isOnTop(const QWidget* w) {
  Layers* layers = of(w);
  if (!layers) return false;
  QWidget* top = layers->top();
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    if (p == top) return true;
    if (p == layers) return false;
  }
  return false;
}

KeyHook::KeyHook(QObject* owner, Fn fn) : QObject(owner), fn_(std::move(fn)) { qApp->installEventFilter(this); }

KeyHook::~KeyHook() {
  if (qApp) qApp->removeEventFilter(this);
}

bool KeyHook::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // A key event travels from the focused widget up its parents; the hook
  // sees it once, at the widget it was sent to first.
  if (!watched->isWidgetType() && !watched->isWindowType()) return false;
  if (watched->isWindowType()) return false;
  return fn_(static_cast<QKeyEvent*>(event));
}
