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
}  // namespace

void FieldPanel::showEvent(QShowEvent*) {
  if (auto* box = qobject_cast<Box*>(parentWidget())) box->setShade(onTint_ ? Shade::Fill : Shade::Surface);
  restyle();
  // The palette is known only once the panel stands in its window; the
  // fields' style sheet is written again whenever it is replaced.
  if (!palHooked_) palHooked_ = PalScope::follow(this, [this] { restyle(); });
}

void FieldPanel::restyle() {
  const Neutral& n = kit::pal(this).neutral();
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
  edit_ = new QLineEdit(text, this);
  edit_->setMinimumHeight(kFieldHeight);
  if (accept != Accept::Any) {
    static const QRegularExpression number(QStringLiteral("[0-9.,]*"));
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    edit_->setValidator(new QRegularExpressionValidator(accept == Accept::Number ? number : digits, edit_));
  }
  edit_->installEventFilter(this);
  col->addWidget(edit_);
}

void FormField::setCaption(const QString& caption) { caption_->setText(caption); }

void FormField::setSuffix(const QString& suffix) {
  if (!suffix_) {
    suffix_ = new Label(QString(), 15, 500, Tone::Muted, edit_);
    suffix_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  suffix_->setText(suffix);
  placeSuffix();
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
