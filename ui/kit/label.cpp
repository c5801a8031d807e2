/*
 * Paints text in one colour, on one line with an ellipsis or wrapped. The wrapped case goes
 * through layoutLines(), which serves heightForWidth() without a painter and paintEvent() with
 * one, so measured and painted lines break alike. Both take their font from labelFont(). Setters
 * that change the metrics call updateGeometry() so that the parent layout asks for the size again.
 */
#include "ui/kit/label.h"

#include "ui/kit/direction.h"
#include "ui/kit/pal_scope.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

QColor toneColor(const QWidget* w, Tone tone) {
  const Pal pal = kit::pal(w);
  const Neutral& n = pal.neutral();
  switch (tone) {
    case Tone::Strong: return st::c(n.strongText);
    case Tone::Secondary: return st::c(n.secondaryText);
    case Tone::Muted: return st::c(n.mutedText);
    case Tone::Primary: return pal.primary();
    case Tone::OnPrimary: return pal.onPrimary();
    case Tone::Danger: return st::c(n.danger);
  }
  // Reached if tone holds none of the listed values.
  return st::c(n.strongText);
}

Label::Label(const QString& text, double px, int weight, Tone tone, QWidget* parent)
    : QWidget(parent), text_(text), px_(px), weight_(weight), tone_(tone) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Label::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void Label::setTone(Tone tone) {
  tone_ = tone;
  update();
}

void Label::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void Label::setAlignment(Qt::Alignment a) {
  align_ = a;
  update();
}

void Label::setWrap(bool wrap) {
  wrap_ = wrap;
  // Wrapped text grows with its lines; a fixed height would cut them.
  QSizePolicy sp(QSizePolicy::Preferred, wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
  sp.setHeightForWidth(wrap);
  setSizePolicy(sp);
  updateGeometry();
}

// Zero or a negative count means no limit; either way wrapping is switched on.
void Label::setMaxLines(int lines) {
  maxLines_ = std::max(0, lines);
  setWrap(true);
  update();
}

void Label::setLetterSpacing(double px) {
  spacing_ = px;
  updateGeometry();
}

void Label::setLineHeight(double factor) {
  lineHeight_ = factor;
  updateGeometry();
}

void Label::setFontPx(double px, int weight) {
  px_ = px;
  weight_ = weight;
  updateGeometry();
  update();
}

void Label::setStrike(bool on) {
  if (strike_ == on) return;
  strike_ = on;
  update();
}

QFont Label::labelFont() const {
  QFont f = st::font(px_, weight_);
  if (spacing_ != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing_);
  if (strike_) f.setStrikeOut(true);
  return f;
}

namespace {

// QTextLayout starts a new line only at a line separator; texts written
// elsewhere (an order's note) break their lines with "\n".
QString withLineBreaks(QString text) {
  // The pair goes first; replacing the line feed before it would leave a stray carriage return
  // behind.
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

// Lays out wrapped text, at most maxLines lines when that is above 0;
// returns its height for the width.
double layoutLines(const QWidget* w, const QString& text, const QFont& font, double width, double lineHeight,
                   int maxLines, QPainter* p, const QRectF& box, Qt::Alignment align) {
  QTextLayout layout(withLineBreaks(text), font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  opt.setTextDirection(kit::textDirection(w, text));
  opt.setAlignment(Qt::Alignment(kit::visualFlags(w, int(align & Qt::AlignHorizontal_Mask))));
  layout.setTextOption(opt);
  const QFontMetricsF fm(font);
  // Each line takes step pixels and is centred in them: a font height of 20 at factor 1.5 gives
  // 30, so lines start at 5 and 35.
  const double step = fm.height() * lineHeight;
  double y = 0;
  int lines = 0;
  bool cut = false;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // One line more than allowed is requested, so cut is set only when text is really left over.
    if (maxLines > 0 && lines == maxLines) {
      cut = true;
      break;
    }
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, y + (step - fm.height()) / 2));
    y += step;
    ++lines;
  }
  layout.endLayout();
  // Without a painter this is a measuring call, and box goes unused.
  if (!p) return y;
  if (!cut) {
    layout.draw(p, box.topLeft());
    return y;
  }
  // lines is at least 1 here, because cut needs maxLines above 0.
  for (int i = 0; i + 1 < lines; ++i) layout.lineAt(i).draw(p, box.topLeft());
  // The last line shown takes the rest of the text, cut at the width.
  const QTextLine last = layout.lineAt(lines - 1);
  // simplified() turns line separators and runs of blanks into single spaces, so the remainder can
  // be elided as one line.
  const QString rest = layout.text().mid(last.textStart()).simplified();
  const QRectF r(box.left(), box.top() + last.y(), box.width(), fm.height());
  kit::drawText(*p, w, r, int(align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine,
                fm.elidedText(rest, Qt::ElideRight, box.width()));
  return y;
}

}  // namespace

// Measures the text as one line even when wrapping; the extra pixel leaves room for rounding, so a
// text that fits is not elided.
QSize Label::sizeHint() const {
  const QFont f = labelFont();
  const QFontMetricsF fm(f);
  const double h = fm.height() * lineHeight_;
  return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1, static_cast<int>(std::ceil(h)));
}

QSize Label::minimumSizeHint() const {
  const QSize s = sizeHint();
  // A label can shrink below its text because painting elides or wraps it: a one-line label goes
  // down to 24 pixels, or its own width if that is less.
  return wrap_ ? QSize(40, s.height()) : QSize(std::min(s.width(), 24), s.height());
}

int Label::heightForWidth(int w) const {
  if (!wrap_) return sizeHint().height();
  return static_cast<int>(
      std::ceil(layoutLines(this, text_, labelFont(), w, lineHeight_, maxLines_, nullptr, {}, align_)));
}

void Label::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont f = labelFont();
  p.setFont(f);
  p.setPen(color_ ? *color_ : toneColor(this, tone_));
  if (wrap_) {
    // Measured first, since centring needs the height: 60 of text in a label 100 high starts at
    // 20. Without AlignVCenter the text stays at the top.
    const double h = layoutLines(this, text_, f, width(), lineHeight_, maxLines_, nullptr, {}, align_);
    double top = 0;
    if (align_ & Qt::AlignVCenter) top = (height() - h) / 2;
    layoutLines(this, text_, f, width(), lineHeight_, maxLines_, &p, QRectF(0, top, width(), h), align_);
    return;
  }
  const QFontMetricsF fm(f);
  const QString shown = fm.elidedText(text_, Qt::ElideRight, width());
  // drawText with a plain QString never interprets markup.
  kit::drawText(p, this, QRectF(rect()), static_cast<int>(align_) | Qt::TextSingleLine, shown);
}

namespace kit {
// Makes rich text that shows its input literally: escaping keeps angle brackets as typed, and
// white-space:pre keeps line breaks and stops wrapping. Empty text gives an empty string rather
// than an empty paragraph.
QString plainTip(const QString& text) {
  if (text.isEmpty()) return {};
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
}  // namespace kit
