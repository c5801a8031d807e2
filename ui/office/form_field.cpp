#include "ui/office/form_field.h"

#include "ui/kit/label.h"
#include "ui/kit/parts.h"
#include "ui/kit/pal_scope.h"

#include <QEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
constexpr int kFieldHeight = 52;
constexpr int kSuffixGap = 14;
// Characters a field keeps room for at its narrowest (a price, a quantity).
constexpr int kRoomChars = 6;

// Qt keeps a line edit wide enough for the font's widest glyph, far wider
// than a price; a few digits are what a field of the forms needs at least.
class FieldEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  QSize minimumSizeHint() const override {
    QSize s = QLineEdit::minimumSizeHint();
    const QFontMetrics fm = fontMetrics();
    s.setWidth(s.width() - fm.maxWidth() + kRoomChars * fm.horizontalAdvance(QLatin1Char('0')));
    return s;
  }
};
}  // namespace

void FieldPanel::showEvent(QShowEvent*) {
  const Neutral& n = kit::pal(this).neutral();
  // The palette is known only once the panel stands in its window.
  if (auto* box = qobject_cast<Box*>(parentWidget())) box->setColor(st::c(onTint_ ? n.fill : n.surface));
  const QString css = QStringLiteral("QLineEdit { background: %1; }")
                          .arg(st::c(onTint_ ? n.surface : n.fill).name(QColor::HexArgb));
  if (css == applied_) return;
  applied_ = css;
  setStyleSheet(css);
}

FormField::FormField(const QString& caption, const QString& text, Accept accept, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  caption_ = new Label(caption, 13, 600, Tone::Secondary, this);
  col->addWidget(caption_);
  edit_ = new FieldEdit(text, this);
  edit_->setMinimumHeight(kFieldHeight);
  if (accept != Accept::Any) {
    static const QRegularExpression number(QStringLiteral("[0-9.,]*"));
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    edit_->setValidator(new QRegularExpressionValidator(accept == Accept::Number ? number : digits, edit_));
  }
  edit_->installEventFilter(this);
  col->addWidget(edit_);
}

void FormField::setCaption(const QString& caption) {
  caption_->setText(caption);
  updateGeometry();
}

int FormField::readableWidth() const {
  return std::max(edit_->minimumSizeHint().width(), caption_->sizeHint().width());
}

void FormField::setSuffix(const QString& suffix) {
  if (!suffix_) {
    suffix_ = new Label(QString(), 15, 500, Tone::Muted, edit_);
    suffix_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  suffix_->setText(suffix);
  placeSuffix();
  updateGeometry();
}

void FormField::placeSuffix() {
  if (!suffix_) return;
  const int w = suffix_->sizeHint().width();
  suffix_->setGeometry(edit_->width() - w - kSuffixGap, 0, w, edit_->height());
  edit_->setTextMargins(0, 0, w + kSuffixGap / 2, 0);
}

bool FormField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::Resize) placeSuffix();
  return QWidget::eventFilter(watched, event);
}

// ---------- FieldRow ----------

FieldRow::FieldRow(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FieldRow::~FieldRow() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FieldRow::addField(QWidget* w, int stretch) {
  addChildWidget(w);
  items_.push_back({new QWidgetItem(w), stretch});
  invalidate();
}

void FieldRow::addItem(QLayoutItem* item) { items_.push_back({item, 0}); }

QLayoutItem* FieldRow::itemAt(int i) const { return i >= 0 && i < count() ? items_[size_t(i)].item : nullptr; }

QLayoutItem* FieldRow::takeAt(int i) {
  if (i < 0 || i >= count()) return nullptr;
  QLayoutItem* item = items_[size_t(i)].item;
  items_.erase(items_.begin() + i);
  return item;
}

int FieldRow::want(const Entry& e) const {
  if (e.stretch == 0) return e.item->sizeHint().width();
  if (auto* f = qobject_cast<FormField*>(e.item->widget())) return f->readableWidth();
  return e.item->minimumSize().width();
}

int FieldRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FieldRow::sizeHint() const {
  int w = 0;
  for (const Entry& e : items_) {
    if (e.item->isEmpty()) continue;
    w += (w > 0 ? spacing_ : 0) + want(e);
  }
  const QMargins m = contentsMargins();
  w += m.left() + m.right();
  return {w, heightForWidth(w)};
}

QSize FieldRow::minimumSize() const {
  // One line's height: what a given width needs is heightForWidth's answer,
  // and a column that added up every row at its narrowest, fully wrapped,
  // would stand taller than its rows and open gaps inside them.
  QSize size;
  for (const Entry& e : items_) {
    if (e.item->isEmpty()) continue;
    const QSize min = e.item->minimumSize();
    size = size.expandedTo({e.stretch == 0 ? e.item->sizeHint().width() : min.width(), min.height()});
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FieldRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

std::vector<int> FieldRow::share(const std::vector<const Entry*>& shown, const std::vector<int>& wants, size_t from,
                                 size_t to, int width) const {
  // The line's width goes by stretch, as a box layout shares it, except that
  // no field gets less than it wants: such a field keeps its want and the
  // rest is shared again among the others.
  std::vector<int> widths(to - from);
  std::vector<bool> fixed(to - from);
  int free = width - spacing_ * int(to - from - 1);
  for (size_t j = from; j < to; ++j) {
    if (shown[j]->stretch > 0) continue;
    fixed[j - from] = true;
    widths[j - from] = wants[j];
    free -= wants[j];
  }
  for (bool again = true; again;) {
    again = false;
    int stretch = 0;
    for (size_t j = from; j < to; ++j)
      if (!fixed[j - from]) stretch += shown[j]->stretch;
    if (stretch == 0) break;
    for (size_t j = from; j < to; ++j) {
      if (fixed[j - from] || int64_t(free) * shown[j]->stretch / stretch >= wants[j]) continue;
      fixed[j - from] = true;
      widths[j - from] = wants[j];
      free -= wants[j];
      again = true;
    }
    if (again) continue;
    // Rounded by running totals, so the line ends exactly at its right edge.
    int seen = 0, given = 0;
    for (size_t j = from; j < to; ++j) {
      if (fixed[j - from]) continue;
      seen += shown[j]->stretch;
      const int upto = int(int64_t(free) * seen / stretch);
      widths[j - from] = upto - given;
      given = upto;
    }
  }
  for (size_t j = from; j < to; ++j)
    widths[j - from] = std::min({widths[j - from], std::max(0, width), shown[j]->item->maximumSize().width()});
  return widths;
}

int FieldRow::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int width = std::max(0, area.width());
  std::vector<const Entry*> shown;
  std::vector<int> wants;
  for (const Entry& e : items_) {
    if (e.item->isEmpty()) continue;
    shown.push_back(&e);
    wants.push_back(want(e));
  }
  // Lines as [begin, end) of shown.
  std::vector<std::pair<size_t, size_t>> lines;
  size_t begin = 0;
  int used = 0;
  for (size_t k = 0; k < shown.size(); ++k) {
    const int need = (k > begin ? used + spacing_ : 0) + wants[k];
    if (k == begin || need <= width) {
      used = need;
      continue;
    }
    // A control that serves the field before it (a remove button) goes on with that field.
    size_t cut = k;
    if (shown[k]->stretch == 0 && k - begin > 1) cut = k - 1;
    lines.emplace_back(begin, cut);
    begin = cut;
    used = 0;
    for (size_t j = begin; j <= k; ++j) used += (j > begin ? spacing_ : 0) + wants[j];
  }
  if (begin < shown.size()) lines.emplace_back(begin, shown.size());

  const QMargins m = contentsMargins();
  int y = area.y();
  for (size_t l = 0; l < lines.size(); ++l) {
    const auto [from, to] = lines[l];
    const std::vector<int> widths = share(shown, wants, from, to, width);
    int height = 0;
    for (size_t j = from; j < to; ++j) {
      const QLayoutItem* item = shown[j]->item;
      const int w = widths[j - from];
      height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
    }
    if (apply) {
      int x = area.x();
      for (size_t j = from; j < to; ++j) {
        QLayoutItem* item = shown[j]->item;
        const int w = widths[j - from];
        const int h = std::min(height, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
        // Fields carry their captions on top; what stands beside them lines up with the boxes below.
        item->setGeometry(QRect(x, y + height - h, w, h));
        x += w + spacing_;
      }
    }
    y += height + (l + 1 < lines.size() ? spacing_ : 0);
  }
  return y - rect.y() + m.bottom();
}
