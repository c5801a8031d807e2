#pragma once
// The receipts the till is building: a Cart is one receipt in progress, a
// CartLine one product or variation on it, and Carts the held receipts of
// the whole run with the one that is current. Every money figure is worked
// out from the lines on each call; nothing is cached, so a figure can never
// lag behind an edit.

#include "core/sales/bonus_result.h"
#include "core/base/json.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct CartLine {
  QString productId;
  std::optional<QString> variationId;
  QString name;
  std::optional<QString> label;
  double price = 0;
  double cost = 0;
  double qty = 0;
  bool fractional = false;

  // productId "|" variationId: at most one line per key on a cart.
  QString key() const;
  // name, then " · " and the label when there is one.
  QString title() const;
  // price x qty in cents.
  double sum() const;
};

class Cart;
// Prices a cart against the loyalty rules. The bonus engine installs itself
// here; until one is installed no cart gets a bonus.
using BonusEngine = std::function<BonusResult(const Cart&)>;

class Cart {
 public:
  explicit Cart(QString name);

  QString name;
  std::vector<CartLine> lines;  // newest or most recently added-to first
  double amount = 0;            // manual discount in money
  std::optional<double> percent;
  std::optional<Json> promo;   // a promo-code map; wins over percent and amount
  std::optional<Json> client;  // a client record map
  QString comment;

  // Sum of the line sums, in cents.
  double itemsTotal() const;
  // What a promo code takes off a given items total.
  static double promoAmount(const Json& promo, double itemsTotal);
  // The manual or promo discount, loyalty bonuses left out.
  double baseDiscount() const;
  // The whole discount: base discount plus the loyalty discount, never above
  // the items total.
  double discount() const;
  // The same with a bonus result already worked out (one pricing per redraw).
  double discount(const BonusResult& bonus) const;
  // A manual money discount; clears percent and promo.
  void setDiscount(double value);
  // A manual percent discount; clears amount and promo.
  void setPercent(double value);
  // What the buyer pays.
  double total() const;
  double total(const BonusResult& bonus) const;
  // Sum of the quantities; a weighed line counts with its weight.
  double count() const;
  bool isEmpty() const { return lines.empty(); }
  // Empties the receipt; the name stays.
  void clear();

  // The loyalty rules' result for this cart as it is now.
  BonusResult bonus() const;

  static void setBonusEngine(BonusEngine engine);
  static bool hasBonusEngine();
};

// The held receipts. There is always at least one; they live for the whole
// run and outlast sign-outs and shop switches. Carts are shared so that a
// dialog holding one stays safe if the receipt is dropped meanwhile.
class Carts {
 public:
  using CartPtr = std::shared_ptr<Cart>;

  static const std::vector<CartPtr>& list();
  static int index();
  // Selects the held receipt at position i (clamped to the list).
  static void setIndex(int i);
  // The current receipt.
  static Cart& cur();
  // A new empty receipt named one above the largest numeric name, appended
  // and made current.
  static Cart& startNew();
  // Drops the current receipt and makes the one before it current. With one
  // receipt held it is emptied instead.
  static void dropCurrent();

  // Back to one empty receipt "1" (tests).
  static void resetForTests();
};
