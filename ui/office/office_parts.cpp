#include "ui/office/office_parts.h"

#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>

namespace office {
namespace {

// The glyph inside a field, painted in the palette of the moment.
class FieldGlyph : public QWidget {
 public:
  FieldGlyph(char32_t icon, QLineEdit* field) : QWidget(field), icon_(icon) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    field->setTextMargins(30, 0, 0, 0);
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) setGeometry(14, 0, 24, parentWidget()->height());
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    st::drawIcon(p, QRectF(rect()), icon_, 20, st::c(kit::pal(this).neutral().mutedText));
  }

 private:
  char32_t icon_;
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
  new FieldGlyph(st::icon::kSearch, f);
  return f;
}

QWidget* divider(bool vertical) { return new Line(vertical); }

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
