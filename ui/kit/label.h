#pragma once
// Text of the view kit. Always plain text: whatever a record or the server
// holds is shown as written, never read as markup.

#include "ui/kit/style.h"

#include <QWidget>
#include <optional>

enum class Tone { Strong, Secondary, Muted, Primary, OnPrimary, Danger };

// The colour of a tone in the palette of the widget's scope.
QColor toneColor(const QWidget* w, Tone tone);

class Label : public QWidget {
  Q_OBJECT

 public:
  Label(const QString& text, double px, int weight = 400, Tone tone = Tone::Strong, QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setTone(Tone tone);
  // A fixed colour instead of the tone.
  void setColor(std::optional<QColor> color);
  void setAlignment(Qt::Alignment a);
  // Several lines, broken at words; otherwise one line cut with an ellipsis.
  void setWrap(bool wrap);
  // Wrapped, at most this many lines: the last one shown is cut with an
  // ellipsis when the text goes on (0: no limit).
  void setMaxLines(int lines);
  void setLetterSpacing(double px);
  void setLineHeight(double factor);
  void setFontPx(double px, int weight);
  // Struck through (a void total, a line taken out).
  void setStrike(bool on);
  bool strike() const { return strike_; }
  QFont labelFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  double px_;
  int weight_;
  Tone tone_;
  std::optional<QColor> color_;
  Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
  bool wrap_ = false;
  int maxLines_ = 0;
  double spacing_ = 0;
  double lineHeight_ = 1.0;
  bool strike_ = false;
};

namespace kit {
// A tooltip that shows the text as written, even when it looks like markup.
QString plainTip(const QString& text);
}  // namespace kit
