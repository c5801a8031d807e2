/*
 * Shows the clients as a searchable list next to a pane with the chosen client's figures and
 * orders. The query, the debtors filter and the selection are plain fields whose setters call
 * rebuild(), as App notifications do; rebuild() compares remembered keys and redoes only the parts
 * whose inputs changed. Data goes from the store through refreshFigures() into a sorted list, then
 * through the filter and search into ClientRows, which ClientDelegate paints. The model reads
 * debts through a pointer to the screen's stats_, so that hash has to stay in place while the
 * model has rows. Payment and new-client dialogs are coroutines that check a Guard after waiting.
 */
#include "ui/office/clients_screen.h"

#include "core/base/answer.h"
#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "ui/kit/buttons.h"
#include "ui/kit/direction.h"
#include "ui/kit/initials.h"
#include "ui/kit/parts.h"
#include "ui/office/office_parts.h"
#include "ui/office/payment_dialog.h"
#include "ui/sale/clients_picker.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

constexpr int kRowHeight = 76;  // tile 70 + 6 below
constexpr int kAvatar = 44;
constexpr char32_t kClientsIcon = 0xE4D6, kNewIcon = 0xE4CA, kCollectIcon = 0xEA8C, kDebtIcon = 0xE34E,
                   kCountIcon = 0xE3EC, kSpentIcon = 0xE150;

using i18n::txt;

// The type is tested first, so a missing, null or non-boolean field counts as false; an order
// without "paid" is therefore treated as unpaid.
bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// Used by both the pane's widget and the list's delegate, so the two look alike. It leaves its
// pen, brush and font set on the painter, and the caller must restore them if it needs the old
// ones.
void paintAvatar(QPainter& p, const QRectF& r, const QString& name, const Pal& pal) {
  p.setPen(Qt::NoPen);
  p.setBrush(pal.primarySoft());
  p.drawEllipse(r);
  p.setFont(st::font(17, 800));
  p.setPen(pal.primary());
  p.drawText(r, Qt::AlignCenter, ClientsScreen::initial(name));
}

class Avatar : public QWidget {
 public:
  explicit Avatar(QString name) : name_(std::move(name)) { setFixedSize(kAvatar, kAvatar); }
  void setName(const QString& name) {
    // The pane is refilled on every store change; an unchanged name costs no repaint.
    if (name == name_) return;
    name_ = name;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintAvatar(p, QRectF(rect()), name_, kit::pal(this));
  }

 private:
  QString name_;
};

}  // namespace

// One client's figures and purchases. Made once with the screen and filled
// for each client chosen: a tap changes texts, it builds no widgets.
class ClientDetail : public QScrollArea {
 public:
  explicit ClientDetail(std::function<void(QString, double)> collect) : collect_(std::move(collect)) {
    setObjectName(QStringLiteral("clientDetail"));
    // A click on the pane or its action leaves the keyboard in the search
    // field, where scans land; the wheel still scrolls the pane.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);

    auto* head = new QWidget;
    auto* h = new QHBoxLayout(head);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);
    avatar_ = new Avatar(QString());
    h->addWidget(avatar_, 0, Qt::AlignTop);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    name_ = new Label(QString(), 22, 700, Tone::Strong);
    name_->setObjectName(QStringLiteral("clientName"));
    who->addWidget(name_);
    phone_ = new Label(QString(), 15, 400, Tone::Secondary);
    who->addWidget(phone_);
    noteGap_ = new QWidget;
    // A strip of 6 - 2 = 4 pixels, made as a widget and not as layout spacing so that fill() can
    // hide it together with an empty note.
    noteGap_->setFixedHeight(6 - who->spacing());
    who->addWidget(noteGap_);
    note_ = new Label(QString(), 14, 400, Tone::Muted);
    note_->setWrap(true);
    who->addWidget(note_);
    h->addLayout(who, 1);
    // Reads uuid_ and debt_ at the moment of the tap, so the one button serves whichever client
    // fill() put in last.
    collectButton_ = new Button(txt("Принять долг"), Button::Kind::Filled, [this] { collect_(uuid_, debt_); });
    collectButton_->setObjectName(QStringLiteral("clientCollect"));
    collectButton_->setIcon(kCollectIcon, 20);
    h->addWidget(collectButton_, 0, Qt::AlignTop);
    col->addWidget(new ::Box(head, QMargins(16, 16, 16, 16)));

    debtKpi_ = new Kpi(txt("Долг"), QString(), std::nullopt, kDebtIcon);
    countKpi_ = new Kpi(txt("Покупок"), QString(), std::nullopt, kCountIcon);
    spentKpi_ = new Kpi(txt("На сумму"), QString(), std::nullopt, kSpentIcon);
    col->addWidget(new TileRow({debtKpi_, countKpi_, spentKpi_}));

    auto* buys = new QWidget;
    lines_ = new QVBoxLayout(buys);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(0);
    lines_->addWidget(new PanelTitle(txt("Покупки")));
    failed_ = new Label(txt("Не удалось прочитать покупки"), 14, 600, Tone::Danger);
    failed_->setColor(st::c(st::kDanger));
    lines_->addWidget(failed_);
    none_ = new Label(txt("Покупок пока нет"), 14, 400, Tone::Muted);
    lines_->addWidget(none_);
    col->addWidget(new ::Box(buys, QMargins(16, 16, 16, 16)));
    col->addStretch(1);
    setWidget(content);
  }

  // Missing stats give zeros and hide the collect button. For orders, none means the read failed
  // and shows the error line, while an empty list shows the "no purchases" line, so the two
  // captions never appear together.
  void fill(const Json& client, const std::optional<ClientStats>& s, const std::optional<std::vector<Rec>>& orders) {
    const App& app = App::I();
    uuid_ = records::uuidOf(client);
    debt_ = s ? s->debt : 0;
    const QString name = textOf(member(client, "name"));
    avatar_->setName(name);
    name_->setText(name);
    phone_->setText(textOf(member(client, "phone")));
    const QString note = textOf(member(client, "note")).trimmed();
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    noteGap_->setVisible(!note.isEmpty());
    collectButton_->setVisible(debt_ > 0);
    debtKpi_->setValue(app.m(debt_));
    countKpi_->setValue(QString::number(s ? s->count : 0));
    spentKpi_->setValue(app.m(s ? s->spent : 0));
    failed_->setVisible(!orders);
    none_->setVisible(orders && orders->empty());

    const QString cur = app.currency();
    size_t used = 0;
    for (const Rec& r : orders.value_or(std::vector<Rec>())) {
      if (used >= size_t(ClientsScreen::kOrdersShown)) break;
      if (used == pool_.size()) pool_.push_back(makeLine());
      // Taken after the push_back, which may move the pool's elements and would leave an earlier
      // reference dangling.
      const Line& line = pool_[used];
      const Json& o = *r;
      // The increment sits inside the name, so from here on used already points to the next line;
      // the rest of the loop must go through the line reference.
      line.row->setObjectName(QStringLiteral("clientOrder%1").arg(used++));
      line.code->setText(QStringLiteral("№") + textOf(member(o, "code")));
      const std::optional<QDateTime> t = ShopClock::parse(member(o, "createdAt"));
      line.when->setText(t ? util::dateStr(*t) + QLatin1Char(' ') + util::timeStr(*t) : QString());
      line.status->setText(Biz::statusLabel(textOf(member(o, "status"))));
      const bool owes = Biz::counts(o) && !isTrue(member(o, "paid"));
      if (owes) {
        // What is still owed is the total less the prepayment: 1000 with 300 prepaid shows 700.
        const double due = util::round2(util::toD(member(o, "total")) - util::toD(member(o, "prepaid")));
        line.due->setText(i18n::t(QStringLiteral("долг {sum}"), Json{{"sum", util::money(due, cur)}}));
      }
      // The name is given only while the label shows a debt, so a lookup by "orderDue" does not
      // find reused lines that owe nothing.
      line.due->setObjectName(owes ? QStringLiteral("orderDue") : QString());
      line.due->setVisible(owes);
      line.sum->setText(util::money(util::toD(member(o, "total")), cur));
      line.row->setVisible(true);
    }
    // Lines left over from a longer list stay in the pool but lose their names as well, or a
    // lookup by name would find a hidden line of an earlier client.
    for (size_t i = used; i < pool_.size(); ++i) {
      pool_[i].row->setVisible(false);
      pool_[i].row->setObjectName(QString());
      pool_[i].due->setObjectName(QString());
    }
    // The pane is reused, so it would otherwise open at the place the previous client was scrolled
    // to.
    verticalScrollBar()->setValue(0);
  }

 private:
  // Plain pointers: the widgets belong to their Qt parents, and copying or moving a Line inside
  // the pool leaves them alone.
  struct Line {
    QWidget* row;
    Label *code, *when, *status, *due, *sum;
  };
  Line makeLine() {
    Line line;
    line.row = new QWidget;
    auto* lh = new QHBoxLayout(line.row);
    lh->setContentsMargins(0, 7, 0, 7);
    line.code = new Label(QString(), 15, 700, Tone::Strong);
    line.code->setFixedWidth(70);
    lh->addWidget(line.code);
    line.when = new Label(QString(), 14, 400, Tone::Muted);
    line.when->setFixedWidth(140);
    lh->addWidget(line.when);
    line.status = new Label(QString(), 14, 400, Tone::Secondary);
    lh->addWidget(line.status, 1);
    line.due = new Label(QString(), 14, 800, Tone::Strong);
    lh->addWidget(line.due);
    line.sum = new Label(QString(), 15, 800, Tone::Strong);
    line.sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line.sum->setFixedWidth(110);
    lh->addWidget(line.sum);
    // Appended after the title and the two captions, so the order of the pool is also the order on
    // screen.
    lines_->addWidget(line.row);
    return line;
  }

  std::function<void(QString, double)> collect_;
  QString uuid_;
  double debt_ = 0;
  Avatar* avatar_ = nullptr;
  Label *name_ = nullptr, *phone_ = nullptr, *note_ = nullptr;
  QWidget* noteGap_ = nullptr;
  Button* collectButton_ = nullptr;
  Kpi *debtKpi_ = nullptr, *countKpi_ = nullptr, *spentKpi_ = nullptr;
  QVBoxLayout* lines_ = nullptr;
  Label *failed_ = nullptr, *none_ = nullptr;
  std::vector<Line> pool_;
};

// Holds the rows found by the search plus the selection. set() replaces everything with a model
// reset, while select() only reports which rows to repaint, which leaves the layout of the list
// untouched.
class ClientRows : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  // The hash is kept by pointer, not copied: its owner must keep it alive, and its contents must
  // match the rows given here.
  void set(std::vector<Rec> rows, const QHash<QString, ClientStats>* stats, std::optional<QString> selected) {
    beginResetModel();
    rows_ = std::move(rows);
    stats_ = stats;
    selected_ = std::move(selected);
    // The new rows may put the selected client elsewhere, so the remembered row is dropped and
    // looked up again only when the selection next moves.
    selectedRow_.reset();
    endResetModel();
  }
  // Another client selected: the rows that change their look (-1 none).
  // No signal: a changed row would lay the whole list out again.
  std::array<int, 2> select(const std::optional<QString>& selected) {
    if (selected == selected_) return {-1, -1};
    // The first move after set() searches for the old row as well; later moves know it already.
    // Moving from row 4 to a client not in the list returns {4, -1}.
    const int was = selectedRow_ ? *selectedRow_ : rowOf(selected_);
    selected_ = selected;
    selectedRow_ = rowOf(selected_);
    return {was, *selectedRow_};
  }
  const std::vector<Rec>& rows() const { return rows_; }
  const Json& at(int row) const { return *rows_[size_t(row)]; }
  std::optional<ClientStats> statsOf(int row) const {
    // Needs an earlier set(), which provides the hash along with the rows. None means that the
    // client has no entry, which the delegate shows differently from a count of zero.
    auto it = stats_->constFind(records::uuidOf(at(row)));
    if (it == stats_->constEnd()) return std::nullopt;
    return *it;
  }
  bool isSelected(int row) const { return selected_ && records::uuidOf(at(row)) == *selected_; }
  // A flat list: rows hang on the invalid root index, and a row has no children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return textOf(member(at(index.row()), "name"));
  }

 private:
  // One pass comparing the stored text: cheaper than a table of all rows,
  // which a first tap would have to build.
  int rowOf(const std::optional<QString>& uuid) const {
    if (!uuid) return -1;
    // The key is converted once and compared with the stored UTF-8 text, which saves making a
    // QString for each row passed.
    const std::string key = uuid->toStdString();
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Json& id = member(*rows_[i], records::key::kUuid);
      if (id.is_string() && id.get_ref<const std::string&>() == key) return int(i);
    }
    return -1;
  }

  std::vector<Rec> rows_;
  const QHash<QString, ClientStats>* stats_ = nullptr;
  std::optional<QString> selected_;
  std::optional<int> selectedRow_;  // known once the selection moved
};

namespace {

// Paints a client row straight from the model's record, with no widget per row. The right-hand
// text is measured first, and the name and phone get the width that remains.
class ClientDelegate : public QStyledItemDelegate {
 public:
  ClientDelegate(QListView* view, ClientRows* model) : QStyledItemDelegate(view), view_(view), model_(model) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kRowHeight);
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Pal pal = kit::pal(view_);
    const Neutral& n = pal.neutral();
    const Json& c = model_->at(index.row());
    // Paired with the restore at the end: the view uses the same painter for the rows that follow.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The 6 pixels left out at the bottom are the gap between tiles, since the list's row height
    // of 76 includes it.
    const QRectF tile = QRectF(option.rect).adjusted(0, 0, 0, -6);
    p->setPen(Qt::NoPen);
    p->setBrush(model_->isSelected(index.row()) ? pal.primarySoft() : st::c(n.surface));
    p->drawRoundedRect(tile, 16, 16);
    const QRectF in = tile.adjusted(14, 12, -14, -12);
    // Laid out left to right, then mirrored inside the row for right-to-left layouts.
    const auto place = [&](const QRectF& x) { return kit::mirroredIn(view_, x, tile); };
    const QString name = textOf(member(c, "name"));
    paintAvatar(*p, place(QRectF(in.left(), in.center().y() - kAvatar / 2.0, kAvatar, kAvatar)), name, pal);

    double right = in.right();
    const std::optional<ClientStats> s = model_->statsOf(index.row());
    QString side;
    QFont sideFont = st::font(15, 800);
    QColor sideColor = st::c(n.strongText);
    // A debt takes the place on the right; a client without debt shows the purchase count instead,
    // and one without stats shows nothing there and keeps the full width for the name.
    if (s && s->debt > 0) {
      side = App::I().m(s->debt);
    } else if (s) {
      side = i18n::t(QStringLiteral("покупок: {n}"), Json{{"n", s->count}});
      sideFont = st::font(13);
      sideColor = st::c(n.mutedText);
    }
    if (!side.isEmpty()) {
      const double w = QFontMetricsF(sideFont).horizontalAdvance(side) + 2;
      p->setFont(sideFont);
      p->setPen(sideColor);
      kit::drawText(*p, view_, place(QRectF(right - w, in.top(), w, in.height())), Qt::AlignRight | Qt::AlignVCenter,
                    side);
      // Takes the side text and a 12-pixel gap from the space for the name: a text with w = 80
      // moves the right edge 92 pixels to the left.
      right -= w + 12;
    }
    const double left = in.left() + kAvatar + 12;
    // A narrow row with a long sum could make this negative, so it stops at zero.
    const double width = std::max(0.0, right - left);
    const QFont nf = st::font(15, 700), pf = st::font(13);
    const double nh = QFontMetricsF(nf).height(), ph = QFontMetricsF(pf).height();
    // Centres the two lines as one block with 2 pixels between them: heights of 20 and 16 make 38,
    // so the block starts 19 above the middle.
    const double top = in.center().y() - (nh + 2 + ph) / 2;
    p->setFont(nf);
    p->setPen(st::c(n.strongText));
    kit::drawName(*p, view_, place(QRectF(left, top, width, nh)), Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(nf).elidedText(name, Qt::ElideRight, width));
    const QString phone = textOf(member(c, "phone"));
    p->setFont(pf);
    p->setPen(st::c(n.mutedText));
    kit::drawText(*p, view_, place(QRectF(left, top + nh + 2, width, ph)), Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(pf).elidedText(phone.isEmpty() ? txt("Без телефона") : phone, Qt::ElideRight, width));
    p->restore();
  }

 private:
  QListView* view_;
  ClientRows* model_;
};

}  // namespace

QString ClientsScreen::initial(const QString& name) {
  // Works on a grapheme, not a single QChar, so a letter with combining marks stays whole. An
  // empty name or one whose first grapheme holds no letter, such as a number, gives "#".
  const QStringList first = kit::initialGraphemes(name, 1);
  if (first.isEmpty() || !kit::hasLetter(first.front())) return QStringLiteral("#");
  return first.front().toUpper();
}

ClientsScreen::ClientsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("clientsScreen"));
  const office::TwoPane panes = office::twoPane(this);
  body_ = panes.body;
  right_ = panes.detail;
  QVBoxLayout* col = panes.list;
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  search_ = office::searchField("clientsSearch", QString());
  // Typing and a query set from code both pass through the field's signal, so the text shown and
  // query_ stay equal.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
  top->addWidget(search_, 1);
  add_ = new Button(QString(), Button::Kind::Filled, [this] { newClient(); });
  add_->setObjectName(QStringLiteral("clientsNew"));
  add_->setIcon(kNewIcon, 22);
  top->addWidget(add_);
  col->addLayout(top);
  chips_ = new QVBoxLayout;
  chips_->setContentsMargins(0, 0, 0, 0);
  col->addLayout(chips_);
  total_ = new Label(QString(), 15, 800, Tone::Strong);
  total_->setObjectName(QStringLiteral("clientsDebtTotal"));
  col->addWidget(total_);

  listStack_ = new QStackedWidget;
  model_ = new ClientRows(this);
  list_ = office::rowList("clientsList", model_);
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new ClientDelegate(list_, model_));
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    // The row is checked against the current rows before at() is used, because at() indexes the
    // vector without a bounds check.
    if (index.row() < int(model_->rows().size())) select(records::uuidOf(model_->at(index.row())));
  });
  // The order of adding matters: rebuild() picks page 0 for the list and page 1 for the empty
  // notice.
  listStack_->addWidget(list_);
  empty_ = new Empty(kClientsIcon, QString());
  empty_->setObjectName(QStringLiteral("clientsEmpty"));
  listStack_->addWidget(empty_);
  col->addWidget(listStack_, 1);

  // Has to come before the first rebuild(), which fills and shows the panes without checking them
  // for null.
  makePanes();
  // Drawn once off screen now, so that the fonts and glyphs it shows are
  // loaded before the first tap on a client rather than during it.
  const Rec sample = std::make_shared<const Json>(
      Json{{"code", 1234}, {"createdAt", "2025-01-01T10:00:00.000Z"}, {"status", "new"}, {"total", 1234.5}});
  // The pane is still hidden and detailFor_ unset, so the rebuild() below either fills it with a
  // real client or keeps it hidden; the sample does not reach the user.
  clientPane_->fill(Json{{"name", txt("Клиент").toStdString()}, {"phone", "+7 700 123 45 67"}},
                    ClientStats{1, 1234.5, 1234.5}, std::vector<Rec>{sample});
  // The layout may not have given the pane its size yet, so at least 600 by 600 is used to have
  // its contents drawn and not clipped away.
  clientPane_->resize(right_->geometry().size().expandedTo(QSize(600, 600)));
  clientPane_->grab();

  connect(&App::I(), &App::notified, this, [this] { rebuild(); });
  rebuild();
}

ClientsScreen::~ClientsScreen() = default;

QWidget* ClientsScreen::detail() const {
  // Asks whether the pane would show once the screen does, so the answer is right even while the
  // screen itself is hidden. The const_cast is there because isVisibleTo takes a non-const widget.
  if (clientPane_->isVisibleTo(const_cast<ClientsScreen*>(this))) return clientPane_;
  return pickPane_;
}

// Two things can end during a wait: the screen, which turns the QPointer null, and the shop, whose
// serial then no longer matches.
bool ClientsScreen::Guard::alive() const { return screen && App::I().holds(shop); }

const std::vector<Rec>& ClientsScreen::rows() const { return model_->rows(); }
QString ClientsScreen::debtTotal() const { return total_->text(); }

void ClientsScreen::setQuery(const QString& query) {
  // setText emits textChanged, which calls this method again with equal text; that second call
  // stores the query and rebuilds, so the first one returns.
  if (search_->text() != query) {
    search_->setText(query);
    return;
  }
  query_ = query;
  rebuild();
}

void ClientsScreen::setDebtorsOnly(bool on) {
  debtorsOnly_ = on;
  rebuild();
}

void ClientsScreen::select(const QString& uuid) {
  selected_ = uuid;
  rebuild();
}

void ClientsScreen::refreshFigures() {
  Store* store = Biz::s();
  const StoreVersion now = store->version();
  // One read per store version: keystrokes and taps rebuild the screen but stop here. Setting
  // figuresFor_ is also what allows rebuild() to dereference it later.
  if (figuresFor_ == now) return;
  figuresFor_ = now;
  const std::optional<QHash<QString, ClientStats>> stats = answerOf(store->allClientStats());
  // A failed read leaves the hash empty, which looks the same as no debts at all; the flag lets
  // rebuild() show an error instead of that.
  statsFailed_ = !stats;
  stats_ = stats.value_or(QHash<QString, ClientStats>());
  sorted_ = store->all(QStringLiteral("clients"));
  // Each debt is looked up once and sorted along with its record, not fetched again in every
  // comparison.
  std::vector<std::pair<double, Rec>> keyed;
  keyed.reserve(sorted_.size());
  for (Rec& r : sorted_) keyed.emplace_back(stats_.value(records::uuidOf(*r)).debt, std::move(r));
  // Larger debts come first, and equal ones, such as all the clients who owe nothing, go by the
  // latest "updatedAt", compared as text. The stable sort keeps the store's order for full ties.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return textOf(member(*a.second, "updatedAt")) > textOf(member(*b.second, "updatedAt"));
  });
  sorted_.clear();
  for (auto& k : keyed) sorted_.push_back(std::move(k.second));
  debtors_ = 0;
  // The records have been moved out of keyed by now; only the debts are still read from it.
  for (const auto& k : keyed)
    if (k.first > 0) ++debtors_;
  debtTotal_ = 0;
  for (const ClientStats& s : stats_) debtTotal_ += s.debt;
  debtTotal_ = util::round2(debtTotal_);
  // The filtered index was made from the old list. Dropping it makes rebuild() filter, index and
  // search again, which also gives the model rows that match the new stats_.
  shown_.reset();
}

void ClientsScreen::placeChips() {
  // Made anew only when what they say changed: a keystroke or a tap leaves
  // them standing.
  const std::tuple<size_t, int, bool> shown{sorted_.size(), debtors_, debtorsOnly_};
  if (chipsShow_ == shown) return;
  chipsShow_ = shown;
  // takeAt hands over the layout item, which has to be deleted here, but not the widget in it. The
  // widget is hidden at once and deleted later, so the old chips do not show beside the new ones.
  while (QLayoutItem* item = chips_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const int debtors = debtors_;
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  // Queued, because setDebtorsOnly() replaces the chips, and that must not happen while the tapped
  // chip is still running its handler. With this as the context, the call is dropped if the screen
  // goes first.
  auto later = [this](bool on) { QMetaObject::invokeMethod(this, [this, on] { setDebtorsOnly(on); }, Qt::QueuedConnection); };
  auto* all = new Chip(txt("Все") + QString::fromUtf8(Biz::kSeparator) + QString::number(sorted_.size()), !debtorsOnly_,
                       [later] { later(false); });
  all->setObjectName(QStringLiteral("clientsAll"));
  h->addWidget(all);
  QString dl = txt("Должники");
  if (debtors > 0) dl += QString::fromUtf8(Biz::kSeparator) + QString::number(debtors);
  auto* only = new Chip(dl, debtorsOnly_, [later] { later(true); });
  only->setObjectName(QStringLiteral("clientsDebtors"));
  h->addWidget(only);
  h->addStretch(1);
  chips_->addWidget(row);
}

void ClientsScreen::makePanes() {
  // Remembers the language the captions were written in; rebuild() compares it to know when the
  // panes have to be made again.
  panesLang_ = I18n::lang();
  clientPane_ = new ClientDetail([this](QString uuid, double debt) { collect(std::move(uuid), debt); });
  clientPane_->hide();
  right_->addWidget(clientPane_);
  auto* pick = new Empty(kClientsIcon, txt("Выберите клиента"));
  pick->setObjectName(QStringLiteral("clientsPick"));
  pickPane_ = pick;
  right_->addWidget(pickPane_);
}

void ClientsScreen::rebuild() {
  Store* store = Biz::s();
  // Without a store everything is hidden and the method ends here, since each step below reads
  // from it.
  body_->setVisible(store != nullptr);
  if (!store) return;
  // The parts made once are written again in another language.
  const bool newLang = I18n::lang() != textsLang_;
  if (newLang) {
    textsLang_ = I18n::lang();
    kit::setHint(search_, txt("Имя или телефон"));
    add_->setToolTip(txt("Новый клиент"));
    empty_->setTexts(txt("Клиентов не найдено"));
  }
  // Comes first among the data steps: it sets the counts the chips show, the total, and the sorted
  // list, and may drop shown_.
  refreshFigures();
  placeChips();
  const double total = debtTotal_;
  if (statsFailed_) {
    total_->setText(txt("Не удалось прочитать долги клиентов"));
    total_->setColor(st::c(st::kDanger));
  } else {
    // Takes back the danger colour that an earlier failed read may have left.
    total_->setColor(std::nullopt);
    total_->setText(total > 0 ? i18n::t(QStringLiteral("Долгов всего: {sum}"), Json{{"sum", App::I().m(total)}})
                              : QString());
  }
  total_->setVisible(statsFailed_ || total > 0);

  // The index is made again after new data or a change of the filter. Clearing listedQuery_ then
  // forces a search, even if the query is the same as before.
  if (!shown_ || shownDebtors_ != debtorsOnly_) {
    std::vector<Rec> shown;
    if (debtorsOnly_) {
      for (const Rec& r : sorted_)
        if (stats_.value(records::uuidOf(*r)).debt > 0) shown.push_back(r);
    } else {
      shown = sorted_;
    }
    shown_ = Biz::indexClients(std::move(shown));
    shownDebtors_ = debtorsOnly_;
    listedQuery_.reset();
  }
  // The list is searched again only when the search or the list it runs
  // over changed; a tap on a row only moves the selection.
  if (listedQuery_ != query_) {
    model_->set(Biz::findClients(*shown_, query_), &stats_, selected_);
    listedQuery_ = query_;
  } else {
    for (const int row : model_->select(selected_))
      if (row >= 0) list_->viewport()->update(list_->visualRect(model_->index(row)));
  }
  listStack_->setCurrentIndex(model_->rows().empty() ? 1 : 0);

  // The pane is read again only when something it shows depends on moved:
  // a keystroke in the search leaves it as it is.
  if (panesLang_ != I18n::lang()) {
    // The pane writes its captions once, when it is made: a new language
    // makes it anew.
    for (QWidget* old : {static_cast<QWidget*>(clientPane_), pickPane_}) {
      old->hide();
      old->deleteLater();
    }
    makePanes();
    // The new pane is empty, so the remembered key must go, or an unchanged selection would return
    // below before filling it.
    detailFor_.reset();
  }
  // Everything the pane's content depends on besides language: the client, the data version, the
  // user whose orders are read, and the zone and currency behind the times and sums shown.
  // Anything new that fill() reads belongs in this key as well.
  DetailFor now{selected_, *figuresFor_, Biz::ordersActor(), ShopClock::zoneId(), App::I().currency()};
  if (detailFor_ == now) return;
  detailFor_ = std::move(now);
  // With nothing selected, or a null record for the selected uuid, the prompt takes the pane's
  // place.
  Rec client = selected_ ? store->get(QStringLiteral("clients"), *selected_) : nullptr;
  if (client) {
    const QString uuid = records::uuidOf(*client);
    const auto s = stats_.constFind(uuid);
    // A client without an entry is passed on as none, not as a dereferenced end iterator. The
    // orders may be none as well, which the pane shows as a failed read.
    clientPane_->fill(*client, s == stats_.constEnd() ? std::nullopt : std::optional<ClientStats>(*s),
                      answerOf(Biz::orders(kOrdersRead, uuid)));
  }
  pickPane_->setVisible(!client);
  clientPane_->setVisible(bool(client));
}

QCoro::Task<void> ClientsScreen::newClient() {
  // The serial is taken before the dialog opens, so a client made in it is not selected in another
  // shop's list.
  Guard g{QPointer<ClientsScreen>(this), App::I().storeSerial()};
  const std::optional<Json> made = co_await clients_picker::pickClient(this, std::nullopt, false, true);
  // An empty object is treated like no answer, since it has no uuid to select.
  if (!g.alive() || !made || made->empty()) co_return;
  select(records::uuidOf(*made));
}

// The id is taken by value: the pane may be filled with another client while the dialog is open,
// and the payment must go to the one it was opened for.
QCoro::Task<void> ClientsScreen::collect(QString clientId, double debt) {
  Guard g{QPointer<ClientsScreen>(this), App::I().storeSerial()};
  const QString title = txt("Принять долг");
  const std::optional<payment_dialog::Payment> pay = co_await payment_dialog::askPayment(this, title, debt);
  // The store must still be the shop the dialog was opened for.
  if (!pay || !App::I().holds(g.shop)) co_return;
  // Only the shop is required up to here, so a confirmed payment is recorded even if the screen
  // was closed meanwhile; the screen is checked afterwards, for the toast alone.
  const std::optional<double> recorded = Biz::collectDebt(clientId, pay->method, pay->amount);
  if (!g.alive()) co_return;
  // None means the recording failed, and zero that there was no order to put the money against.
  // Otherwise the toast gives the sum actually recorded, which may differ from the sum entered.
  if (!recorded) {
    kit::toast(this, Biz::outcomeText(Biz::Outcome::Failed), true);
  } else if (!(*recorded > 0)) {
    kit::toast(this, txt("Нет неоплаченных заказов, которые вам видны"), true);
  } else {
    kit::toast(this, i18n::t(QStringLiteral("Принято {sum}"), Json{{"sum", App::I().m(*recorded)}}));
  }
}
