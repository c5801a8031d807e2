#pragma once
// A centred row of boxes, one character each (a code, a PIN), the box of the
// next character outlined in the accent colour. Masked rows show "•".

#include <QVariantAnimation>
#include <QWidget>

class CodeBoxes : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBoxWidth = 56;
  static constexpr int kBoxHeight = 64;
  static constexpr int kGap = 8;  // on both sides of each box
  static constexpr int kMoveMs = 120;

  // from: the box the outline was on before (it slides over from there).
  CodeBoxes(int count, const QString& text, bool masked, int from = -1, QWidget* parent = nullptr);

  int count() const { return count_; }
  const QString& text() const { return text_; }
  // The character box i shows ("" beyond the text).
  QString shown(int i) const;
  // The box outlined: the one of the next character.
  int next() const { return int(text_.size()); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int count_;
  QString text_;
  bool masked_;
  int from_;
  QVariantAnimation move_;
};
