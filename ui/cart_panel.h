#pragma once
// The right half of the sale screen: the held receipts, the buyer, the lines
// of the current receipt with their quantity buttons, the figures, the
// discount entry and the pay button. It only shows a cart and reports taps;
// the sale screen owns every action.

#include "core/cart.h"

#include <QWidget>
#include <functional>

class CartPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeldRowHeight = 72;
  static constexpr int kQtyButton = 44;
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

  // Builds the panel for the current cart: the loyalty rules price the cart
  // once and every bonus row and figure reads that one result.
  void _cartPanel();
  // One line row.
  QWidget* _line(const CartLine& line);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* heldRow(QWidget* parent);
  QWidget* buyerBox(const Cart& cart, QWidget* parent);
  QWidget* lines(const Cart& cart, QWidget* parent);
  QWidget* footer(const Cart& cart, const BonusResult& bonus, QWidget* parent);

  Actions a_;
  QWidget* content_ = nullptr;
};
