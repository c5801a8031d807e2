#pragma once
// Buttons of the view kit, painted from the theme's button rules.

#include "ui/kit/style.h"

#include <QWidget>
#include <functional>
#include <optional>

class Button : public QWidget {
  Q_OBJECT

 public:
  // Filled: main action; Outlined: secondary action on the fill colour; Text:
  // primary-coloured text; Danger: filled in the danger colour, white text.
  enum class Kind { Filled, Outlined, Text, Danger };

  Button(const QString& text, Kind kind, std::function<void()> onTap, QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setIcon(char32_t codePoint, double px);
  // The text is cut with an ellipsis beyond this width.
  void setMaxTextWidth(int px);
  // Text colour instead of the kind's own (text buttons in a bar).
  void setTextTone(std::optional<QColor> color);
  void click();
  QFont textFont() const;
  // The width the button leaves its text beside the icon; a longer text is
  // cut with an ellipsis.
  double textRoom() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  double sidePadding() const;
  QString text_;
  Kind kind_;
  std::function<void()> onTap_;
  std::optional<char32_t> icon_;
  double iconPx_ = 20;
  int maxText_ = 0;
  std::optional<QColor> textColor_;
  bool hover_ = false;
  bool down_ = false;
};

// A round-cornered icon button, at least 48 x 48.
class IconButton : public QWidget {
  Q_OBJECT

 public:
  IconButton(char32_t codePoint, double px, std::function<void()> onTap, QWidget* parent = nullptr);
  void setIcon(char32_t codePoint, bool fill = false);
  void setColor(std::optional<QColor> color);
  char32_t icon() const { return icon_; }
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  char32_t icon_;
  bool fill_ = false;
  double px_;
  std::function<void()> onTap_;
  std::optional<QColor> color_;
  bool hover_ = false;
};
