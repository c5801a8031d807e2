#pragma once
// The sale screen: the catalogue on the left (search that also takes barcode
// scans, category chips, product grid), the current held receipt on the
// right. Every action ends by giving the keyboard back to the search field,
// so the next scan always lands there.

#include "core/sales/cart.h"
#include "core/base/json.h"
#include "core/store/records.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <qcoro/qcorotask.h>
#include <vector>

class CartPanel;
class KeyHook;
class ProductGrid;
class QKeyEvent;
class ChipRow;
class QStackedWidget;
class SearchField;
struct ShownProducts;
class Store;

namespace sale_dialogs {
struct DiscountAnswer;
}

// The system sounds of the screen: a click for each addition, the alert for
// a refused one.
enum class SaleSound { Click, Alert };

class SaleScreen : public QWidget {
  Q_OBJECT

 public:
  // The dialogs the screen opens, replaceable so that tests can answer them.
  struct Dialogs {
    std::function<QCoro::Task<std::optional<Json>>(QWidget*, Json, std::vector<Json>)> pickVariation;
    std::function<QCoro::Task<std::optional<double>>(QWidget*, Json)> askQty;
    std::function<QCoro::Task<void>(QWidget*, Carts::CartPtr, QString)> editLine;
    std::function<QCoro::Task<std::optional<sale_dialogs::DiscountAnswer>>(QWidget*, Carts::CartPtr)> askDiscount;
    std::function<QCoro::Task<std::optional<Json>>(QWidget*, std::optional<Json>)> pickClient;
    std::function<QCoro::Task<bool>(QWidget*, Carts::CartPtr)> pay;
    std::function<void(SaleSound)> sound;
  };

  explicit SaleScreen(QWidget* parent = nullptr);
  ~SaleScreen() override;

  Dialogs dialogs;

  // ---- state ----
  const QString& searchText() const { return search_; }
  const std::optional<QString>& category() const { return category_; }
  SearchField* searchField() const { return field_; }
  ProductGrid* grid() const { return grid_; }
  CartPanel* cartPanel() const { return panel_; }

  // ---- catalogue ----
  std::vector<Rec> _filtered() const;
  QCoro::Task<void> _tapProduct(Json product);
  QCoro::Task<std::optional<Json>> _pickVariation(Json product, std::vector<Json> variations);
  QCoro::Task<std::optional<double>> _askQty(Json product);
  // Adds qty of the product (and variation) to the current cart under the stock rule.
  void _add(const Json& product, const Json* variation, double qty);
  QCoro::Task<void> _submitSearch(QString text);
  void _setSearch(const QString& text);
  void _clearSearch();
  void _setCategory(std::optional<QString> category);
  void _refocus();

  // ---- cart ----
  void _minus(const QString& lineKey);
  void _plus(const QString& lineKey);
  QCoro::Task<void> _editLine(QString lineKey);
  QCoro::Task<void> _client();
  QCoro::Task<void> _pay();
  // Finishes a held receipt after its sale was recorded: emptied, and dropped
  // when other receipts are held.
  void _finish(const Carts::CartPtr& cart);

  // ---- held receipts, discount, keys ----
  void _selectCart(int index);
  void _newCart();
  QCoro::Task<void> _clearCart();
  QCoro::Task<void> _discount();
  bool _keys(QKeyEvent* e);

  // Redraws everything from the store and the held receipts.
  void redraw();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  // What can go while the screen waits for a dialog.
  struct Guard {
    QPointer<SaleScreen> screen;
    uint64_t shop;  // App::storeSerial when it was made
    bool alive() const;
  };
  Guard guard();
  void _onApp();
  void build();
  void buildChips();
  // fromTop: a new search or filter shows its list from the start.
  void redrawGrid(bool fromTop);
  using List = std::shared_ptr<const std::vector<Rec>>;
  List kept() const;
  List keptFor(bool hideOos) const;
  // _filtered without a copy of the list, in order only as far as it is read.
  ShownProducts shownList() const;
  void redrawCart();
  void play(SaleSound s);
  bool shown() const;
  // Selects what the search field holds (after a tap on a result or a chip).
  void selectSearch();

  QString search_;
  std::optional<QString> category_;
  // What the list filters read of a product, worked out once per record:
  // a changed record is a new object, so the record itself is the key (and
  // is held, so that its address cannot come back as another record).
  struct Facts {
    Rec rec;
    QString category;  // empty: none
    bool out = false;  // stock kept and none left
  };
  std::vector<Rec> active_;  // Biz::products of the last redraw
  std::vector<const Facts*> facts_;  // of active_, position by position
  std::unordered_map<const Json*, Facts> known_;  // nodes stay put: facts_ points into it
  // Reads the products again: the list and their facts.
  void readCatalogue();
  // Takes in a few records changed in their figures only; false when a new
  // reading is needed.
  static constexpr size_t kPatchMax = 64;
  bool patchCatalogue(const std::vector<Rec>& raw);
  std::vector<Rec> raw_;  // every stored product as last read
  std::weak_ptr<Store> searchPrepared_;  // the store whose search keys are being made ready
  bool read_ = false;
  // The lists before the search for the current category: [0] all, [1]
  // without out-of-stock products. Kept until the data or the category change.
  mutable List kept_[2];
  bool anyUncategorised_ = false;
  bool built_ = false;

  QWidget* left_ = nullptr;
  SearchField* field_ = nullptr;
  ChipRow* chips_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  ProductGrid* grid_ = nullptr;
  QWidget* empty_ = nullptr;
  CartPanel* panel_ = nullptr;
  KeyHook* keys_ = nullptr;
  bool redrawPending_ = false;
};
