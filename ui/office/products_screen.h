#pragma once
// The Products section: the catalogue in a grid that adapts to the width,
// narrowed by a search text, four filter chips and a category; the goods-
// receiving station too: a scanned code opens the stock dialog of its
// product, or offers to create one. The screen writes nothing itself.

#include "core/base/json.h"
#include "core/sales/product_order.h"
#include "core/sales/search.h"
#include "core/store/records.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <unordered_map>
#include <vector>

class Button;
class Empty;
class QComboBox;
class QHBoxLayout;
class QStackedLayout;
class SearchField;
class Spinner;
class Store;
class Label;

// The product cells, placed by arithmetic: only the cells in view are painted.
class ProductsGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kGap = 10;
  static constexpr int kFooter = 56;
  static constexpr int kCellHeight = 76;

  explicit ProductsGrid(QWidget* parent = nullptr);

  // The products laid out (the first `count` of list) and the footer.
  void setList(std::shared_ptr<const std::vector<Rec>> list, int count, bool ring, const QString& footer);
  int laidOut() const { return count_; }
  const Rec& at(int i) const { return (*list_)[size_t(i)]; }
  int columns() const;
  static int columnsFor(int width);
  QString footerText() const { return ring_ ? QString() : footer_; }
  bool ringShown() const { return ring_; }
  // In viewport coordinates, at the current scroll position.
  QRect cellRect(int i) const;
  QRect stockRect(int i) const;
  // The stock button's text: what it says of a product, its font and the
  // widest text it shows whole.
  static QString stockText(const Json& product);
  static QFont stockFont();
  static double stockTextRoom();
  void toTop();

  std::function<void(const Rec&)> onTile;
  std::function<void(const Rec&)> onStock;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int cellHeight() const;
  int contentHeight() const;
  void updateBars();
  void placeRing();
  void paintCell(QPainter& p, const QRect& r, const Json& product, bool hover);
  int indexAt(const QPoint& pos) const;

  std::shared_ptr<const std::vector<Rec>> list_ = std::make_shared<const std::vector<Rec>>();
  int count_ = 0;
  bool ring_ = false;
  QString footer_;
  int hover_ = -1;
  Spinner* spinner_ = nullptr;
  QSet<QString> asked_;  // photos already requested
  // The faces of one paint, made once for all its cells.
  struct Fonts {
    Fonts() = default;
    Fonts(QFont s, QFont p, QFont n, QFont d)
        : stock(s), price(p), name(n), detail(d), stockM(s), priceM(p), nameM(n), detailM(d) {}
    QFont stock, price, name, detail;
    QFontMetricsF stockM{QFont()}, priceM{QFont()}, nameM{QFont()}, detailM{QFont()};
  };
  Fonts fonts_;
};

class ProductsScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPage = 60;
  static constexpr int kNearEnd = 600;
  static constexpr int kPullEverySec = 20;

  explicit ProductsScreen(QWidget* parent = nullptr);
  ~ProductsScreen() override;

  // The products the grid shows, in order (all of them, not only those laid
  // out: the catalogue's order is finished first when it is still partial).
  const std::vector<Rec>& _list();
  int shown() const { return shown_; }
  bool pulling() const { return pulling_; }
  int64_t lastPull() const { return lastPullMs_; }
  // One chip's count as its label shows it.
  int64_t count(const QString& filter) const;

  void _reset(const std::function<void()>& change);
  void _onScroll();
  QCoro::Task<void> _pullNew();
  QCoro::Task<void> _submit(QString text);
  QCoro::Task<void> _receive(Json product);

 private:
  void showEvent(QShowEvent* e) override;
  struct Guard {
    QPointer<ProductsScreen> screen;
    uint64_t shop;  // App::storeSerial when it was made
    bool alive() const;
  };
  Guard guard();
  void onApp();
  void refresh();
  void build();
  bool readCatalogue();
  void showTexts();
  void buildChips();
  // True when the categories' names changed since they were last shown.
  bool buildCategories();
  void recompute();
  // The catalogue narrowed by the filter and category, before any search.
  std::shared_ptr<const std::vector<Rec>> keptList();
  size_t listSize() const;
  // Puts the first n matches of the search into the list the grid reads.
  void readFound(size_t n);
  void showList(bool toTop);
  void refocus();
  QCoro::Task<void> edit(std::optional<Json> product, std::optional<QString> barcode);
  // Finishes the catalogue's order, then prepares the search keys of the
  // catalogue in slices while the user reads, then the search index of the
  // list on screen, so the first chip or keystroke after opening or after a
  // change costs what later ones do.
  void warm();
  void warmSlice(int generation);

  // What the screen holds of the catalogue until it changes.
  bool read_ = false;
  ProductOrder order_;  // the store's records as last read: not deleted, by lower-case name
  std::array<int64_t, 4> counts_{};
  std::unordered_map<std::string, std::shared_ptr<const std::vector<Rec>>> kept_;  // by filter and category
  std::vector<std::pair<QString, QString>> cats_;                                   // uuid, name

  QString query_;
  QString filter_ = QStringLiteral("all");
  std::optional<QString> category_;
  int shown_ = kPage;
  bool pulling_ = false;
  int64_t lastPullMs_ = 0;
  bool clearing_ = false;
  bool placing_ = false;
  bool refreshPending_ = false;
  bool built_ = false;
  int warmGeneration_ = 0;
  size_t warmAt_ = 0;
  QHash<QString, QString> categoryNames_;
  QString chipsShown_;  // the filter and counts the chips show

  std::shared_ptr<const std::vector<Rec>> list_ = std::make_shared<const std::vector<Rec>>();
  // list_ is the catalogue's own order (no filter, category or search),
  // ordered as far as the grid reads it.
  bool whole_ = false;
  // A search: the list searched, its matches and the first of them read
  // into list_ (foundList_ is list_).
  std::shared_ptr<const std::vector<Rec>> searched_;
  std::shared_ptr<const Search::Ranked> found_;
  std::shared_ptr<std::vector<Rec>> foundList_;
  QWidget* body_ = nullptr;
  Button* add_ = nullptr;
  bool focused_ = false;
  SearchField* search_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QWidget* chipRow_ = nullptr;
  QComboBox* categories_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  ProductsGrid* grid_ = nullptr;
  Empty* empty_ = nullptr;
  QString textsLang_;
};
