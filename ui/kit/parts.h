#pragma once
// The view kit: the small controls screens are composed from, the toast, the
// yes/no question and the key rule of number fields. Controls take their
// colours from the palette of their scope when they paint, so they keep no
// look of their own between palettes.

#include "ui/kit/buttons.h"
#include "ui/kit/label.h"
#include "ui/kit/motion.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QMargins>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

// The palette colours a panel is filled with, read when it paints (as a
// label's tone is), so a panel follows a new palette without being rebuilt.
enum class Shade { Surface, Fill, PrimarySoft };

QColor shadeColor(const QWidget* w, Shade shade);

// A rounded panel; with onTap the whole panel is the tap target.
class Box : public QWidget {
  Q_OBJECT

 public:
  Box(QWidget* child, QMargins padding, std::optional<QColor> color = std::nullopt,
      std::function<void()> onTap = nullptr, QWidget* parent = nullptr);
  Box(QWidget* child, QMargins padding, Shade shade, std::function<void()> onTap = nullptr, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  // A fixed colour instead of the shade (colours that carry a meaning).
  void setColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
  }
  void setShade(Shade shade) {
    shade_ = shade;
    color_.reset();
    update();
  }
  // Corner radius; 16 unless set.
  void setRadius(double radius) {
    radius_ = radius;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QWidget* child_;
  std::optional<QColor> color_;
  Shade shade_ = Shade::Surface;
  std::function<void()> onTap_;
  double radius_ = 16;
  bool hover_ = false;
  bool down_ = false;
};

// A segmented selector over values of any type; the widget itself knows
// items by position.
class Seg : public QWidget {
  Q_OBJECT

 public:
  Seg(QStringList labels, int selected, std::function<void(int)> onChanged, bool expand, QWidget* parent = nullptr);

  template <typename T>
  static Seg* of(std::vector<std::pair<T, QString>> items, const T& value, std::function<void(T)> onChanged,
                 bool expand = false, QWidget* parent = nullptr) {
    QStringList labels;
    int selected = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      labels << items[i].second;
      if (selected < 0 && items[i].first == value) selected = i;
    }
    auto pick = [items = std::move(items), onChanged = std::move(onChanged)](int i) {
      if (onChanged && i >= 0 && i < static_cast<int>(items.size())) onChanged(items[i].first);
    };
    return new Seg(labels, selected, pick, expand, parent);
  }

  int selected() const { return selected_; }
  // Moves the selection at once; the fill and label colours follow over kSegMs.
  void setSelected(int i);
  // How far item i is drawn as selected now (0 to 1).
  double shownSelected(int i) const;
  QRectF itemRect(int i) const;
  const QStringList& labels() const { return labels_; }
  static QFont textFont();
  // The width item i leaves its label; a longer label is cut with an ellipsis.
  double textRoom(int i) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  std::vector<double> naturalWidths() const;
  QStringList labels_;
  int selected_;
  std::function<void(int)> onChanged_;
  bool expand_;
  std::vector<std::unique_ptr<motion::Fade>> fades_;
};

// A figure tile: caption with icon, the big value and a sub line.
class Kpi : public QWidget {
  Q_OBJECT

 public:
  Kpi(QString label, QString value, std::optional<QString> sub, char32_t icon,
      std::optional<Ink> valueColor = std::nullopt, std::optional<Ink> subColor = std::nullopt,
      QWidget* parent = nullptr);
  // The value's colour: given, else the strong text.
  QColor valueLineColor() const;
  // The sub line's colour: given, else green for "+", red for "-", muted otherwise.
  QColor subLineColor() const;
  void setValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    update();
  }
  QSize sizeHint() const override { return {200, 92 + 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_, value_;
  std::optional<QString> sub_;
  char32_t icon_;
  std::optional<Ink> valueColor_, subColor_;
};

// A wrapping row of keyboard hints: key cap and label.
class KeyHint : public QWidget {
  Q_OBJECT

 public:
  explicit KeyHint(std::vector<std::pair<QString, QString>> items, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // Lays the items out for a width; paints them when p is given; returns the height.
  int flow(int width, QPainter* p) const;
  std::vector<std::pair<QString, QString>> items_;
};

// The child with a red dot at its top-right corner while show is true.
class IconBadge : public QWidget {
  Q_OBJECT

 public:
  IconBadge(QWidget* child, bool show, QWidget* parent = nullptr);
  void setShow(bool show);
  bool shown() const { return show_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* dot_;
  bool show_;
};

// The empty-state block: icon in a soft circle, title, text and action.
class Empty : public QWidget {
  Q_OBJECT

 public:
  Empty(char32_t icon, const QString& title, std::optional<QString> text = std::nullopt, QWidget* action = nullptr,
        QWidget* parent = nullptr);
  // New words for a block that stays on screen (another language); the text
  // line changes only when the block was made with one.
  void setTexts(const QString& title, const QString& text = {});

 private:
  Label* title_;
  Label* text_ = nullptr;
};

// A soft circle with an icon in the primary colour (empty states, PIN page).
class IconCircle : public QWidget {
  Q_OBJECT

 public:
  IconCircle(char32_t icon, double size, double iconPx, bool fill, double opacity, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  double iconPx_;
  bool fill_;
  double opacity_;
};

class SectionTitle : public QWidget {
  Q_OBJECT

 public:
  explicit SectionTitle(const QString& title, QWidget* action = nullptr, QWidget* parent = nullptr);
};

class PanelTitle : public QWidget {
  Q_OBJECT

 public:
  explicit PanelTitle(const QString& title, QWidget* parent = nullptr);
};

// Children side by side, equal widths, 16 px apart, as tall as the tallest.
class TileRow : public QWidget {
  Q_OBJECT

 public:
  explicit TileRow(const std::vector<QWidget*>& children, QWidget* parent = nullptr);
};

// A pill-shaped choice; the primary colour when selected.
class Chip : public QWidget {
  Q_OBJECT

 public:
  Chip(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  static QFont textFont();
  // The width the chip leaves its label.
  double textRoom() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QString label_;
  bool selected_;
  std::function<void()> onTap_;
};

namespace kit {

inline constexpr int kToastMs = 2000;
inline constexpr int kToastErrorMs = 4000;

// The next text of a number field after one keypad key ("0".."9", "00", ".", "<").
QString applyKey(const QString& text, const QString& key, int maxDec = 2);

// A number field that opens on a suggested amount (the whole debt, the cash
// expected in the till). The suggestion is taken as it stands or typed
// over: the first key starts a new number instead of extending it, so 940
// typed over 948.5 reads 940, not 948.59; "<" as the first key clears it.
class SuggestedNumber {
 public:
  explicit SuggestedNumber(QString suggestion = {}) : text_(std::move(suggestion)) {}
  void key(const QString& key, int maxDec = 2);
  const QString& text() const { return text_; }

 private:
  QString text_;
  bool typed_ = false;
};

// A short notice at the bottom of the window; nothing without a window of ours.
void toast(QWidget* context, const QString& message, bool error = false);

// Asks a yes/no question over the window. True only from the confirming button.
QCoro::Task<bool> confirm(QWidget* context, QString title, std::optional<QString> text = std::nullopt,
                          std::optional<QString> yes = std::nullopt, bool danger = false);

}  // namespace kit
