#include "ui/office/clients_screen.h"

#include "core/base/answer.h"
#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "ui/kit/buttons.h"
#include "ui/kit/direction.h"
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
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kRowHeight = 76;  // tile 70 + 6 below
constexpr int kAvatar = 44;
constexpr char32_t kClientsIcon = 0xE4D6, kNewIcon = 0xE4CA, kCollectIcon = 0xEA8C, kDebtIcon = 0xE34E,
                   kCountIcon = 0xE3EC, kSpentIcon = 0xE150;

using i18n::txt;

bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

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

class ClientRows : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void set(std::vector<Rec> rows, const QHash<QString, ClientStats>* stats, std::optional<QString> selected) {
    beginResetModel();
    rows_ = std::move(rows);
    stats_ = stats;
    selected_ = std::move(selected);
    endResetModel();
  }
  const std::vector<Rec>& rows() const { return rows_; }
  const Json& at(int row) const { return *rows_[size_t(row)]; }
  std::optional<ClientStats> statsOf(int row) const {
    auto it = stats_->constFind(records::uuidOf(at(row)));
    if (it == stats_->constEnd()) return std::nullopt;
    return *it;
  }
  bool isSelected(int row) const { return selected_ && records::uuidOf(at(row)) == *selected_; }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return textOf(member(at(index.row()), "name"));
  }

 private:
  std::vector<Rec> rows_;
  const QHash<QString, ClientStats>* stats_ = nullptr;
  std::optional<QString> selected_;
};

namespace {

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
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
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
      right -= w + 12;
    }
    const double left = in.left() + kAvatar + 12;
    const double width = std::max(0.0, right - left);
    const QFont nf = st::font(15, 700), pf = st::font(13);
    const double nh = QFontMetricsF(nf).height(), ph = QFontMetricsF(pf).height();
    const double top = in.center().y() - (nh + 2 + ph) / 2;
    p->setFont(nf);
    p->setPen(st::c(n.strongText));
    kit::drawText(*p, view_, place(QRectF(left, top, width, nh)), Qt::AlignLeft | Qt::AlignVCenter,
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
  const QString t = name.trimmed();
  if (t.isEmpty()) return QStringLiteral("#");
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, t);
  const int end = f.toNextBoundary();
  const QString first = t.left(end > 0 ? end : 1);
  for (QChar ch : first)
    if (ch.isLetter()) return first.toUpper();
  return QStringLiteral("#");
}

ClientsScreen::ClientsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("clientsScreen"));
  const office::TwoPane panes = office::twoPane(this);
  body_ = panes.body;
  right_ = panes.detail;
  QVBoxLayout* col = panes.list;
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  search_ = office::searchField("clientsSearch", txt("Имя или телефон"));
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
  top->addWidget(search_, 1);
  auto* add = new Button(QString(), Button::Kind::Filled, [this] { newClient(); });
  add->setObjectName(QStringLiteral("clientsNew"));
  add->setIcon(kNewIcon, 22);
  add->setToolTip(txt("Новый клиент"));
  top->addWidget(add);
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
    if (index.row() < int(model_->rows().size())) select(records::uuidOf(model_->at(index.row())));
  });
  listStack_->addWidget(list_);
  auto* empty = new Empty(kClientsIcon, txt("Клиентов не найдено"));
  empty->setObjectName(QStringLiteral("clientsEmpty"));
  listStack_->addWidget(empty);
  col->addWidget(listStack_, 1);

  connect(&App::I(), &App::notified, this, [this] { rebuild(); });
  rebuild();
}

ClientsScreen::~ClientsScreen() = default;

bool ClientsScreen::Guard::alive() const { return screen && App::I().holds(store); }

const std::vector<Rec>& ClientsScreen::rows() const { return model_->rows(); }
QString ClientsScreen::debtTotal() const { return total_->text(); }

void ClientsScreen::setQuery(const QString& query) {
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
  if (store == cachedStore_ && store->writes() == cachedWrites_) return;
  cachedStore_ = store;
  cachedWrites_ = store->writes();
  const std::optional<QHash<QString, ClientStats>> stats = answerOf(store->allClientStats());
  statsFailed_ = !stats;
  stats_ = stats.value_or(QHash<QString, ClientStats>());
  sorted_ = store->all(QStringLiteral("clients"));
  std::vector<std::pair<double, Rec>> keyed;
  keyed.reserve(sorted_.size());
  for (Rec& r : sorted_) keyed.emplace_back(stats_.value(records::uuidOf(*r)).debt, std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return textOf(member(*a.second, "updatedAt")) > textOf(member(*b.second, "updatedAt"));
  });
  sorted_.clear();
  for (auto& k : keyed) sorted_.push_back(std::move(k.second));
  debtors_ = 0;
  for (const auto& k : keyed)
    if (k.first > 0) ++debtors_;
  debtTotal_ = 0;
  for (const ClientStats& s : stats_) debtTotal_ += s.debt;
  debtTotal_ = util::round2(debtTotal_);
  shown_.reset();
}

void ClientsScreen::placeChips() {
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

void ClientsScreen::rebuild() {
  Store* store = Biz::s();
  body_->setVisible(store != nullptr);
  if (!store) return;
  refreshFigures();
  placeChips();
  const double total = debtTotal_;
  if (statsFailed_) {
    total_->setText(txt("Не удалось прочитать долги клиентов"));
    total_->setColor(st::c(st::kDanger));
  } else {
    total_->setColor(std::nullopt);
    total_->setText(total > 0 ? i18n::t(QStringLiteral("Долгов всего: {sum}"), Json{{"sum", App::I().m(total)}})
                              : QString());
  }
  total_->setVisible(statsFailed_ || total > 0);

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
  }
  model_->set(Biz::findClients(*shown_, query_), &stats_, selected_);
  listStack_->setCurrentIndex(model_->rows().empty() ? 1 : 0);

  // The pane is read again only when the selection or the records changed:
  // a keystroke in the search leaves it as it is.
  if (detail_ && detailFor_ == selected_ && detailWrites_ == cachedWrites_) return;
  if (detail_) {
    detail_->hide();
    detail_->deleteLater();
  }
  detailFor_ = selected_;
  detailWrites_ = cachedWrites_;
  Rec client = selected_ ? store->get(QStringLiteral("clients"), *selected_) : nullptr;
  if (client) {
    detail_ = buildDetail(*client);
  } else {
    auto* e = new Empty(kClientsIcon, txt("Выберите клиента"));
    e->setObjectName(QStringLiteral("clientsPick"));
    detail_ = e;
  }
  right_->addWidget(detail_);
}

QWidget* ClientsScreen::buildDetail(const Json& client) {
  const QString uuid = records::uuidOf(client);
  const std::optional<ClientStats> s =
      stats_.contains(uuid) ? std::optional<ClientStats>(stats_.value(uuid)) : std::nullopt;
  const double debt = s ? s->debt : 0;
  const App& app = App::I();

  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(16);

  auto* head = new QWidget;
  auto* h = new QHBoxLayout(head);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(14);
  h->addWidget(new Avatar(textOf(member(client, "name"))), 0, Qt::AlignTop);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  auto* name = new Label(textOf(member(client, "name")), 22, 700, Tone::Strong);
  name->setObjectName(QStringLiteral("clientName"));
  who->addWidget(name);
  who->addWidget(new Label(textOf(member(client, "phone")), 15, 400, Tone::Secondary));
  if (const QString note = textOf(member(client, "note")).trimmed(); !note.isEmpty()) {
    who->addSpacing(6);
    auto* n = new Label(note, 14, 400, Tone::Muted);
    n->setWrap(true);
    who->addWidget(n);
  }
  h->addLayout(who, 1);
  if (debt > 0) {
    auto* b = new Button(txt("Принять долг"), Button::Kind::Filled, [this, uuid, debt] { collect(uuid, debt); });
    b->setObjectName(QStringLiteral("clientCollect"));
    b->setIcon(kCollectIcon, 20);
    h->addWidget(b, 0, Qt::AlignTop);
  }
  col->addWidget(new Box(head, QMargins(16, 16, 16, 16)));

  col->addWidget(new TileRow({new Kpi(txt("Долг"), app.m(debt), std::nullopt, kDebtIcon),
                              new Kpi(txt("Покупок"), QString::number(s ? s->count : 0), std::nullopt, kCountIcon),
                              new Kpi(txt("На сумму"), app.m(s ? s->spent : 0), std::nullopt, kSpentIcon)}));

  auto* buys = new QWidget;
  auto* bl = new QVBoxLayout(buys);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(0);
  bl->addWidget(new PanelTitle(txt("Покупки")));
  const std::optional<std::vector<Rec>> orders = answerOf(Biz::orders(kOrdersRead, uuid));
  const QString cur = app.currency();
  if (!orders) {
    auto* e = new Label(txt("Не удалось прочитать покупки"), 14, 600, Tone::Danger);
    e->setColor(st::c(st::kDanger));
    bl->addWidget(e);
  } else if (orders->empty()) {
    bl->addWidget(new Label(txt("Покупок пока нет"), 14, 400, Tone::Muted));
  }
  int i = 0;
  for (const Rec& r : orders.value_or(std::vector<Rec>())) {
    if (i >= kOrdersShown) break;
    const Json& o = *r;
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("clientOrder%1").arg(i++));
    auto* lh = new QHBoxLayout(line);
    lh->setContentsMargins(0, 7, 0, 7);
    auto* code = new Label(QStringLiteral("№") + textOf(member(o, "code")), 15, 700, Tone::Strong);
    code->setFixedWidth(70);
    lh->addWidget(code);
    const std::optional<QDateTime> t = ShopClock::parse(member(o, "createdAt"));
    auto* when = new Label(t ? util::dateStr(*t) + QLatin1Char(' ') + util::timeStr(*t) : QString(), 14, 400, Tone::Muted);
    when->setFixedWidth(140);
    lh->addWidget(when);
    lh->addWidget(new Label(Biz::statusLabel(textOf(member(o, "status"))), 14, 400, Tone::Secondary), 1);
    if (Biz::counts(o) && !isTrue(member(o, "paid"))) {
      const double due = util::round2(util::toD(member(o, "total")) - util::toD(member(o, "prepaid")));
      auto* d = new Label(i18n::t(QStringLiteral("долг {sum}"), Json{{"sum", util::money(due, cur)}}), 14, 800,
                          Tone::Strong);
      d->setObjectName(QStringLiteral("orderDue"));
      lh->addWidget(d);
    }
    auto* sum = new Label(util::money(util::toD(member(o, "total")), cur), 15, 800, Tone::Strong);
    sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sum->setFixedWidth(110);
    lh->addWidget(sum);
    bl->addWidget(line);
  }
  col->addWidget(new Box(buys, QMargins(16, 16, 16, 16)));
  col->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("clientDetail"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

QCoro::Task<void> ClientsScreen::newClient() {
  Guard g{QPointer<ClientsScreen>(this), App::I().store().get()};
  const std::optional<Json> made = co_await clients_picker::pickClient(this, std::nullopt, false, true);
  if (!g.alive() || !made || made->empty()) co_return;
  select(records::uuidOf(*made));
}

QCoro::Task<void> ClientsScreen::collect(QString clientId, double debt) {
  Guard g{QPointer<ClientsScreen>(this), App::I().store().get()};
  const QString title = txt("Принять долг");
  const std::optional<payment_dialog::Payment> pay = co_await payment_dialog::askPayment(this, title, debt);
  // The store must still be the shop the dialog was opened for.
  if (!pay || !App::I().holds(g.store)) co_return;
  const std::optional<double> recorded = Biz::collectDebt(clientId, pay->method, pay->amount);
  if (!g.alive()) co_return;
  if (!recorded) {
    kit::toast(this, Biz::outcomeText(Biz::Outcome::Failed), true);
  } else if (!(*recorded > 0)) {
    kit::toast(this, txt("Нет неоплаченных заказов, которые вам видны"), true);
  } else {
    kit::toast(this, i18n::t(QStringLiteral("Принято {sum}"), Json{{"sum", App::I().m(*recorded)}}));
  }
}
