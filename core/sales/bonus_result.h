#pragma once
// What the loyalty rules give one cart: a discount, free gift lines and the
// list of rules that gave something. Plain values: the bonus engine fills
// them, the cart, the sale and the cart panel only read them.

#include <QString>
#include <optional>
#include <vector>

struct BonusGift {
  QString productId;
  std::optional<QString> variationId;
  QString name;
  std::optional<QString> label;
  double cost = 0;
  double qty = 0;

  // name, then " · " and the label when there is one.
  QString title() const;
};

struct AppliedBonus {
  double discount = 0;  // what this rule took off; 0 for a gift
  QString gift;         // empty for a discount; "<gift title> × <qty>" for a gift
  bool named = false;   // the rule carries a title of its own
  QString title;
};

struct BonusResult {
  double discount = 0;  // cents, within 0 .. the cart's items total
  std::vector<BonusGift> gifts;
  std::vector<AppliedBonus> applied;

  // The one result of an empty cart or of no active rule.
  static const BonusResult& none();
};
