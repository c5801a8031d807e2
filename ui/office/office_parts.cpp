#include "ui/office/office_parts.h"

#include "ui/kit/direction.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

namespace office {
namespace {

// The glyph inside a field, painted in the palette of the moment. It leads
// the field in its reading direction: on the right in a right-to-left one.
class FieldGlyph : public QWidget {
 public:
  FieldGlyph(char32_t icon, QLineEdit* field) : QWidget(field), icon_(icon), field_(field) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    field->installEventFilter(this);
    place();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutDirectionChange) place();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    st::drawIcon(p, QRectF(rect()), icon_, 20, st::c(kit::pal(this).neutral().mutedText));
  }

 private:
  // Text margins are not mirrored by the field: the glyph's side is set here.
  void place() {
    const bool rtl = field_->layoutDirection() == Qt::RightToLeft;
    field_->setTextMargins(rtl ? 0 : kGlyphSpace, 0, rtl ? kGlyphSpace : 0, 0);
    setGeometry(kit::mirrored(field_, QRectF(14, 0, 24, field_->height())).toRect());
  }

  static constexpr int kGlyphSpace = 30;
  char32_t icon_;
  QLineEdit* field_;
};

class Line : public QWidget {
 public:
  explicit Line(bool vertical) {
    if (vertical) {
      setFixedWidth(1);
    } else {
      setFixedHeight(1);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), st::c(kit::pal(this).neutral().divider));
  }
};

}  // namespace

QLineEdit* searchField(const char* name, const QString& hint, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setPlaceholderText(hint);
  f->setMinimumHeight(kFieldHeight);
  kit::alignEmptyToHint(f);
  new FieldGlyph(st::icon::kSearch, f);
  return f;
}

QWidget* divider(bool vertical) { return new Line(vertical); }

TwoPane twoPane(QWidget* screen) {
  auto* outer = new QVBoxLayout(screen);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  outer->addWidget(body);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* left = new QWidget;
  left->setFixedWidth(kListWidth);
  auto* col = new QVBoxLayout(left);
  col->setContentsMargins(16, 16, 16, 0);
  col->setSpacing(10);
  row->addWidget(left);
  row->addWidget(divider(true));

  auto* rightHost = new QWidget;
  auto* right = new QVBoxLayout(rightHost);
  right->setContentsMargins(0, 0, 0, 0);
  row->addWidget(rightHost, 1);
  return {body, col, right};
}

QListView* rowList(const char* name, QAbstractItemModel* model) {
  auto* list = new QListView;
  list->setObjectName(QString::fromLatin1(name));
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows span the list's width whatever width it had when they were first
  // laid out; nothing scrolls sideways (a right-to-left list would open
  // scrolled to its far side).
  list->setResizeMode(QListView::Adjust);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setModel(model);
  list->viewport()->setAutoFillBackground(false);
  return list;
}

double paintPill(QPainter& p, double x, double centreY, const QString& text, const QColor& color) {
  const QFont f = st::font(12, 700);
  const QFontMetricsF fm(f);
  const double w = fm.horizontalAdvance(text) + 16;
  const double h = fm.height() + 4;
  const QRectF r(x, centreY - h / 2, w, h);
  QColor soft = color;
  soft.setAlphaF(0.12);
  p.setPen(Qt::NoPen);
  p.setBrush(soft);
  p.drawRoundedRect(r, h / 2, h / 2);
  p.setFont(f);
  p.setPen(color);
  p.drawText(r, Qt::AlignCenter, text);
  return w;
}

}  // namespace office
