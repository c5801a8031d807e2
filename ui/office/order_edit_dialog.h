#pragma once
// The order edit dialog: steps the lines of an order up or down by one,
// takes lines out, adds products through the product picker, and saves the
// working lines through Biz::editOrder after a confirmation. Nothing is
// written before a confirmed save.

#include "core/base/json.h"
#include "ui/kit/dialog.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Button;
class Label;
class QVBoxLayout;

class OrderEditDialog : public Dialog {
  Q_OBJECT

 public:
  explicit OrderEditDialog(Json order);

  // ---- working state ----
  const std::vector<Json>& items() const { return items_; }
  // The change signature of the working lines.
  QString sig() const;
  bool changed() const { return sig() != start_; }
  double itemsTotal() const;
  // What the order would come to: items less the discount (within them) plus delivery.
  double newTotal() const;

  // ---- actions ----
  void step(int index, int delta);
  void takeOut(int index);
  // Adds a picked product (with its variation, or a null Json): a working line
  // of the same product, variation and price goes up by one instead.
  void addPicked(const Json& product, const Json& variation);
  QCoro::Task<void> add();
  QCoro::Task<void> save();

  // Opens the dialog for the order and waits until it has gone.
  static QCoro::Task<void> open(QWidget* context, Json order);

 private:
  void rebuild();
  QWidget* row(int index);

  Json order_;
  std::vector<Json> items_;
  QString start_;
  QVBoxLayout* list_ = nullptr;
  Label* oldTotal_ = nullptr;
  Label* total_ = nullptr;
  Button* save_ = nullptr;
  bool busy_ = false;
};

namespace order_edit {
// The variation chooser: chips of the product's variations; none when closed.
QCoro::Task<std::optional<Json>> pickVariation(QWidget* context, Json product, std::vector<Json> variations);
}  // namespace order_edit
