#pragma once
// The right half of the sale screen: the held receipts, the buyer, the lines
// of the current receipt with their quantity buttons, the figures, the
// discount entry and the pay button. It only shows a cart and reports taps;
// the sale screen owns every action.
//
// A scan redraws the panel, so its widgets are made once and only their
// texts change; the lines are one painted list, not a widget per line.

#include "core/sales/cart.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QWidget>
#include <functional>
#include <optional>

class Box;
class Empty;
class Button;
class CartGlyph;
class Label;
class QGraphicsOpacityEffect;
class ChipRow;
class QStackedWidget;
class QVBoxLayout;
class IconButton;

// The lines of a receipt, newest first, each with its "−" and "+" buttons.
class CartLines : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kButton = 44;
  static constexpr int kQtyWidth = 48;
  static constexpr int kSumWidth = 96;

  struct Row {
    QString key;
    QString title;
    QString sub;
    QString qty;
    QString sum;
    int top = 0;
    int height = 0;
    double titleHeight = 0;
  };
  enum class Part { None, Row, Minus, Plus };

  CartLines(std::function<void(Part, const QString&)> onTap, QWidget* parent = nullptr);
  void setLines(const std::vector<CartLine>& lines);
  const std::vector<Row>& rows() const { return rows_; }
  // Which part of which row is at a point of the viewport.
  std::pair<Part, int> hit(const QPoint& p) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void relayout();
  QRect minusRect(const Row& r) const;
  QRect plusRect(const Row& r) const;
  QRect place(const QRect& ltr) const;  // a left-to-right place in the reading direction
  std::function<void(Part, const QString&)> onTap_;
  std::vector<Row> rows_;
  // Title heights by text at the width they were measured for: a scan
  // measures only the line that is new.
  QHash<QString, double> titleHeights_;
  int measuredWidth_ = -1;
  std::pair<Part, int> pressed_{Part::None, -1};
};

class CartPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeldRowHeight = 72;
  static constexpr int kPayHeight = 68;

  struct Actions {
    std::function<void(int)> selectCart;
    std::function<void()> newCart;
    std::function<void()> clearCart;
    std::function<void()> client;
    std::function<void()> discount;
    std::function<void()> pay;
    std::function<void(const QString&)> minus;  // by line key
    std::function<void(const QString&)> plus;
    std::function<void(const QString&)> edit;
  };

  explicit CartPanel(Actions actions, QWidget* parent = nullptr);

  // Shows the current cart: the loyalty rules price it once and every bonus
  // row and figure reads that one result.
  void _cartPanel();
  CartLines* lines() const { return lines_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* heldRow();
  QWidget* buyerBox();
  QWidget* footer();
  void showTexts();
  void showHeld();
  void showBuyer(const Cart& cart);
  void showFooter(const Cart& cart, const BonusResult& bonus);

  Actions a_;
  ChipRow* heldScroll_ = nullptr;
  QString heldShown_;
  QString textsLang_;
  IconButton* add_ = nullptr;
  IconButton* clear_ = nullptr;
  std::optional<bool> buyerLook_;
  QString discountLook_;
  Box* buyerBox_ = nullptr;
  CartGlyph* buyerIcon_ = nullptr;
  Label* buyerText_ = nullptr;
  QStackedWidget* linesStack_ = nullptr;
  CartLines* lines_ = nullptr;
  Empty* empty_ = nullptr;
  Label* itemsCount_ = nullptr;
  Label* itemsTotal_ = nullptr;
  struct BonusRow {
    QWidget* row = nullptr;
    CartGlyph* icon = nullptr;
    Label* text = nullptr;
    Label* sub = nullptr;
    Label* amount = nullptr;
  };
  std::vector<BonusRow> bonusRows_;
  QVBoxLayout* bonusSlot_ = nullptr;
  Box* discount_ = nullptr;
  bool discountTappable_ = false;
  CartGlyph* discountIcon_ = nullptr;
  Label* discountText_ = nullptr;
  Label* discountAmount_ = nullptr;
  Label* totalLabel_ = nullptr;
  Label* total_ = nullptr;
  Button* pay_ = nullptr;
  QGraphicsOpacityEffect* payFade_ = nullptr;
  Label* hint_ = nullptr;
};
