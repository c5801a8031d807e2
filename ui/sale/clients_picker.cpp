/*
 * Lets a cashier find a client of the open store or enter a new one, and hands the result back
 * through a coroutine. One dialog holds two views, the search and the form, and setAdding swaps
 * them together with their buttons. An edit of the search text runs listOf and resets the model;
 * the model answers for flags, subtitle and debt, and the delegate paints from those answers. A
 * choice, a removal and a saved form all end in pick, which writes the shared answer and closes
 * the dialog. Closing without one leaves the answer empty.
 */
#include "ui/sale/clients_picker.h"

#include "core/sales/biz.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/kit/direction.h"
#include "ui/kit/parts.h"
#include "ui/kit/dialog.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace clients_picker {
namespace {

// Limits what one search puts in the model. listOf still reads and sorts all clients before it
// cuts, so the cap saves rows, not the scan.
constexpr int kMaxRows = 60;
constexpr int kRowHeight = 64;
constexpr int kContentWidth = 520;
constexpr int kContentHeight = 480;
// A low window shrinks the list down to this rather than laying the
// buttons over its last rows.
constexpr int kMinContentHeight = 200;
constexpr int kFieldHeight = 52;
constexpr double kDisabledOpacity = 0.45;
constexpr const char* kDefaultDial = "+992";
// A local number without its country code has 7 to 10 digits.
constexpr int kMinDigits = 7;
constexpr int kMaxLocalDigits = 10;

// Named apart from QObject::tr, which members would find first.
using i18n::txt;

// Strict on purpose of type: a missing field, a number 1 or the text "true" all read as false.
bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }
QString phoneOf(const Json& client) { return textOf(member(client, "phone")).trimmed(); }
QString uuidOf(const Json& client) { return textOf(member(client, "uuid")); }

// Read from the preferences on each call, so a changed code applies to the next number saved. A
// missing or blank preference falls back to the default.
QString dial() {
  const QString d = Prefs::getText(QStringLiteral("dial")).value_or(QString()).trimmed();
  return d.isEmpty() ? QString::fromLatin1(kDefaultDial) : d;
}

// Whether a client can be chosen from the list; the list greys the others.
bool canChoose(const Json& client, bool requirePhone) {
  // A forbidden sale rules the client out in both modes; a missing phone does so only when the
  // caller asked for one.
  return !isTrue(member(client, "forbidSale")) && !(requirePhone && phoneOf(client).isEmpty());
}

// The clients of the open store, most recently changed first, filtered by the
// search text, at most kMaxRows.
std::vector<Rec> listOf(const QString& query) {
  // The local pointer keeps the store alive for the whole read, even if the session lets go of it
  // meanwhile. Without an open store the list is simply empty.
  const std::shared_ptr<Store> store = App::I().store();
  if (!store) return {};
  std::vector<Rec> all = store->all(QStringLiteral("clients"));
  // Dates are compared as text, so the order follows time only while their texts sort like their
  // times. Clients with equal stamps keep the order the store gave.
  std::stable_sort(all.begin(), all.end(), [](const Rec& a, const Rec& b) {
    return textOf(member(*a, "updatedAt")) > textOf(member(*b, "updatedAt"));
  });
  // The search runs over all clients before the cut. Cutting first would hide a match that was
  // changed long ago.
  std::vector<Rec> found = Biz::findClients(all, query);
  if (found.size() > size_t(kMaxRows)) found.resize(kMaxRows);
  return found;
}

// Holds a snapshot of the found clients and, beside it, a debt cache filled row by row while
// painting.
class ClientModel : public QAbstractListModel {
 public:
  ClientModel(QString currentUuid, bool requirePhone, QObject* parent)
      : QAbstractListModel(parent), current_(std::move(currentUuid)), requirePhone_(requirePhone) {}

  void setClients(std::vector<Rec> rows) {
    // rows_ and debts_ share their index, so both are replaced inside one reset. The fresh entries
    // also drop old debts: after each refresh the visible rows are asked again.
    beginResetModel();
    rows_ = std::move(rows);
    debts_.assign(rows_.size(), Debt());
    endResetModel();
  }
  // No range check here: callers pass a row below rowCount().
  const Rec& at(int row) const { return rows_[size_t(row)]; }
  bool choosable(int row) const { return canChoose(*at(row), requirePhone_); }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    // A single flag carries the whole rule: the delegate dims a row without it, and chooseFirst
    // asks the same choosable().
    return choosable(index.row()) ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Json& c = *at(index.row());
    switch (role) {
      case Qt::DisplayRole: return textOf(member(c, "name"));
      case kSubtitleRole:
        // The order matters: a forbidden client without a phone shows the ban. "No phone" is shown
        // even when a phone is not required and the row can be chosen.
        if (isTrue(member(c, "forbidSale"))) return txt("Продажа запрещена");
        if (phoneOf(c).isEmpty()) return txt("Без телефона");
        return textOf(member(c, "phone"));
      case kDebtRole: {
        const std::optional<double> known = debtOf(index.row());
        // Unknown is not "no debt": a failed read must not clear the client.
        if (!known) return txt("Долг не прочитан");
        const double debt = *known;
        // Written as "not greater" so that zero, a negative balance and a NaN all give an empty
        // text, which the delegate takes as nothing to draw.
        if (!(debt > 0)) return QString();
        Json args = Json::object();
        args["sum"] = App::I().m(debt);
        return i18n::t(QStringLiteral("долг {sum}"), args);
      }
      case kCurrentRole: {
        const std::optional<double> debt = debtOf(index.row());
        // The mark needs a debt that is known and not owed, because the delegate puts the debt
        // text in the same place. The check for an empty current_ keeps clients without a uuid
        // from matching when nobody is chosen.
        return !current_.isEmpty() && uuidOf(c) == current_ && debt && !(*debt > 0);
      }
      default: return {};
    }
  }

 private:
  // Asked when a row is first drawn: one query of the store per visible
  // client. None when the store could not tell.
  std::optional<double> debtOf(int row) const {
    // Filled from a const method, hence the mutable cache. A failed read is remembered as well, so
    // such a row is not asked again until the next setClients.
    Debt& d = debts_[size_t(row)];
    if (!d.asked) {
      d.value = Biz::clientDebt(uuidOf(*at(row)));
      d.asked = true;
    }
    return d.value;
  }

  // Two fields because an empty value alone could mean either "not asked yet" or "asked, and the
  // store could not tell".
  struct Debt {
    bool asked = false;
    std::optional<double> value;
  };

  QString current_;
  bool requirePhone_;
  std::vector<Rec> rows_;
  mutable std::vector<Debt> debts_;
};

class ClientDelegate : public QStyledItemDelegate {
 public:
  explicit ClientDelegate(QWidget* view) : QStyledItemDelegate(view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Every row has the same height, which the view's uniform item sizes rely on.
    return QSize(option.rect.width(), kRowHeight);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Taken anew on each paint, so a theme change needs a repaint and no reset of the delegate.
    const Pal pal = kit::pal(view_);
    const Neutral& n = pal.neutral();
    // Two pixels are left free above and below: a row of 64 paints a hover shape of 60, and
    // neighbours stay 4 apart.
    const QRectF r = QRectF(option.rect).adjusted(0, 2, 0, -2);
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Dims everything painted after it, icon and texts alike, until the restore at the end.
    if (!enabled) p->setOpacity(kDisabledOpacity);
    if (enabled && option.state.testFlag(QStyle::State_MouseOver)) {
      p->setPen(Qt::NoPen);
      p->setBrush(st::c(n.fill));
      p->drawRoundedRect(r, 12, 12);
    }

    // Laid out left to right, then mirrored inside the row for right-to-left layouts.
    const auto place = [&](const QRectF& x) { return kit::mirroredIn(view_, x, r); };
    const QRectF avatar = place(QRectF(r.left() + 10, r.center().y() - 20, 40, 40));
    p->setPen(Qt::NoPen);
    p->setBrush(pal.primarySoft());
    p->drawEllipse(avatar);
    st::drawIcon(*p, avatar, st::icon::kUser, 20, pal.primary());

    // The free right edge of the text. Whatever is drawn at the end of the row moves it left: in a
    // row from 0 to 520 it starts at 508, and the 24 wide mark with its gap of 12 brings it to
    // 472.
    double right = r.right() - 12;
    const QString debt = index.data(kDebtRole).toString();
    if (!debt.isEmpty()) {
      const QFont f = st::font(15, 700);
      const double w = QFontMetricsF(f).horizontalAdvance(debt) + 2;
      p->setFont(f);
      p->setPen(st::c(n.strongText));
      kit::drawText(*p, view_, place(QRectF(right - w, r.top(), w, r.height())), Qt::AlignRight | Qt::AlignVCenter, debt);
      right -= w + 12;
    } else if (index.data(kCurrentRole).toBool()) {
      st::drawIcon(*p, place(QRectF(right - 24, r.center().y() - 12, 24, 24)), st::icon::kChecked, 24, pal.primary(),
                   true);
      right -= 24 + 12;
    }

    const double left = r.left() + 10 + 40 + 14;
    // A long debt in a narrow row can push the right edge past the left one; the width then stays
    // at zero instead of going negative.
    const double width = std::max(0.0, right - left);
    const QFont title = st::font(16, 600);
    const QFont sub = st::font(13.5);
    const double th = QFontMetricsF(title).height();
    const double sh = QFontMetricsF(sub).height();
    // Centres the two lines as one block with a gap of 2 between them, so the result follows the
    // font metrics and not a fixed offset.
    const double top = r.center().y() - (th + 2 + sh) / 2;
    p->setFont(title);
    p->setPen(st::c(n.strongText));
    kit::drawName(*p, view_, place(QRectF(left, top, width, th)), Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    p->setFont(sub);
    p->setPen(st::c(n.secondaryText));
    kit::drawText(*p, view_, place(QRectF(left, top + th + 2, width, sh)), Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(sub).elidedText(index.data(kSubtitleRole).toString(), Qt::ElideRight, width));
    p->restore();
  }

 private:
  QWidget* view_;
};

// The search icon inside the search field, painted in the palette of the moment.
class FieldIcon : public QWidget {
 public:
  // The field is the parent, so it owns the icon and deletes it.
  FieldIcon(char32_t icon, QLineEdit* field) : QWidget(field), icon_(icon) {
    // Taps on the icon fall through to the field and place the cursor there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon leads the field: its margin is on the side the text starts from.
    const bool rtl = field->layoutDirection() == Qt::RightToLeft;
    field->setTextMargins(rtl ? 0 : 30, 0, rtl ? 30 : 0, 0);
    // The icon is in no layout. It gets its place from the field's resize events, the first of
    // which also gives it a size.
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) {
      const QWidget* field = parentWidget();
      setGeometry(kit::mirrored(field, QRectF(14, 0, 24, field->height())).toRect());
    }
    // Only watches: the field must still handle its own events.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    st::drawIcon(p, QRectF(rect()), icon_, 20, st::c(kit::pal(this).neutral().mutedText));
  }

 private:
  char32_t icon_;
};

QLineEdit* field(const char* name, const QString& hint, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setPlaceholderText(hint);
  f->setMinimumHeight(kFieldHeight);
  return f;
}

// Takes the source text and translates it here. The button has no parent until it is added to a
// layout.
Button* button(const char* name, const char* text, Button::Kind kind, std::function<void()> onTap) {
  auto* b = new Button(txt(text), kind, std::move(onTap));
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// The room of the search view: its full height when the window allows.
class ListRoom : public QWidget {
 public:
  using QWidget::QWidget;
  // The preferred size only. The minimum and maximum heights set in buildSearch let a low window
  // press the list down to 200.
  QSize sizeHint() const override { return {kContentWidth, kContentHeight}; }
};

// The dialog itself. Both views and all buttons exist from the start; later steps only show and
// hide them.
class ClientPicker : public Dialog {
 public:
  ClientPicker(std::optional<Json> current, bool requirePhone, bool startNew,
               std::shared_ptr<std::optional<Json>> answer)
      : Dialog(txt("Клиент"), kContentWidth + 48), requirePhone_(requirePhone), answer_(std::move(answer)) {
    setObjectName(QStringLiteral("clientPicker"));
    // The order counts: setAdding touches the widgets of both views, and its refresh needs the
    // model, so it comes last.
    buildSearch(current.has_value());
    buildForm();
    model_ = new ClientModel(current ? uuidOf(*current) : QString(), requirePhone_, this);
    list_->setModel(model_);
    setAdding(startNew);
  }

 private:
  void buildSearch(bool canRemove) {
    search_ = new ListRoom;
    search_->setObjectName(QStringLiteral("clientSearchView"));
    search_->setMinimumHeight(kMinContentHeight);
    search_->setMaximumHeight(kContentHeight);
    auto* col = new QVBoxLayout(search_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    query_ = field("clientSearch", txt("Имя или телефон"), search_);
    new FieldIcon(st::icon::kSearch, query_);
    connect(query_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(query_, &QLineEdit::returnPressed, this, [this] { chooseFirst(); });
    col->addWidget(query_);

    list_ = new QListView(search_);
    list_->setObjectName(QStringLiteral("clientList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // The search field keeps the focus while the list is tapped or scrolled, so typing goes on and
    // Enter still reaches chooseFirst.
    list_->setFocusPolicy(Qt::NoFocus);
    // Without tracking, the view sees mouse moves only while a button is down, and the hover shape
    // would not follow the pointer.
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setItemDelegate(new ClientDelegate(list_));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
      if (index.isValid() && model_->choosable(index.row())) pick(*model_->at(index.row()));
    });
    col->addWidget(list_, 1);
    empty_ = new Empty(st::icon::kClients, txt("Клиентов не найдено"), std::nullopt, nullptr, search_);
    empty_->setObjectName(QStringLiteral("clientEmpty"));
    col->addWidget(empty_, 1);
    body()->addWidget(search_);

    if (canRemove) {
      // Exists only when there is a client to remove, so remove_ may be null. The empty map
      // differs from the unset answer of a plain close.
      remove_ = button("clientRemove", "Убрать клиента", Button::Kind::Text, [this] { pick(Json::object()); });
      buttons()->insertWidget(0, remove_);
    }
    close_ = button("clientClose", "Закрыть", Button::Kind::Outlined, [this] { finish(); });
    new_ = button("clientNew", "Новый", Button::Kind::Filled, [this] { startNew(); });
    new_->setIcon(st::icon::kPlus, 20);
    buttons()->addWidget(close_);
    buttons()->addWidget(new_);
  }

  void buildForm() {
    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("clientFormView"));
    auto* col = new QVBoxLayout(form_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(new Label(txt("Телефон"), 14, 600, Tone::Secondary, form_));
    phone_ = field("clientPhone", dial() + QStringLiteral(" …"), form_);
    // A phone number keeps its groups in order in right-to-left languages.
    phone_->setLayoutDirection(Qt::LeftToRight);
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Enter walks through the form: from the phone to the name, and from the name to saving. name_
    // is made further down but is read only when the key comes.
    connect(phone_, &QLineEdit::returnPressed, this, [this] { name_->setFocus(Qt::TabFocusReason); });
    col->addWidget(phone_);
    col->addSpacing(8);
    col->addWidget(new Label(txt("Имя (необязательно)"), 14, 600, Tone::Secondary, form_));
    name_ = field("clientName", QString(), form_);
    connect(name_, &QLineEdit::returnPressed, this, [this] { save(); });
    col->addWidget(name_);
    error_ = new Label(QString(), 14, 500, Tone::Danger, form_);
    error_->setObjectName(QStringLiteral("clientError"));
    error_->setWrap(true);
    error_->hide();
    col->addSpacing(4);
    col->addWidget(error_);
    body()->addWidget(form_);

    back_ = button("clientBack", "Назад", Button::Kind::Outlined, [this] { setAdding(false); });
    save_ = button("clientSave", "Сохранить", Button::Kind::Filled, [this] { save(); });
    buttons()->addWidget(back_);
    buttons()->addWidget(save_);
  }

  // Switches between the search and the new-client form; both keep their texts.
  void setAdding(bool adding) {
    setTitle(adding ? txt("Новый клиент") : txt("Клиент"));
    search_->setVisible(!adding);
    form_->setVisible(adding);
    for (QWidget* b : {static_cast<QWidget*>(close_), static_cast<QWidget*>(new_)}) b->setVisible(!adding);
    if (remove_) remove_->setVisible(!adding);
    back_->setVisible(adding);
    save_->setVisible(adding);
    QLineEdit* focus = adding ? phone_ : query_;
    setFocusTarget(focus);
    focus->setFocus(Qt::OtherFocusReason);
    // Coming back reads the store again. When the dialog opens straight in the form, this is
    // skipped and the list is first filled on "Назад".
    if (!adding) refresh();
    relayout();
  }

  void refresh() {
    model_->setClients(listOf(query_->text()));
    const bool none = model_->rowCount() == 0;
    // The list and the empty note share one place in the layout, so exactly one of them is
    // visible.
    list_->setVisible(!none);
    empty_->setVisible(none);
  }

  void chooseFirst() {
    // Enter takes the first row that can be chosen, not the first row: with row 0 greyed it picks
    // row 1. If all are greyed or the list is empty, nothing happens.
    for (int row = 0; row < model_->rowCount(); ++row) {
      if (model_->choosable(row)) {
        pick(*model_->at(row));
        return;
      }
    }
  }

  // The search text goes to the field it looks like.
  void startNew() {
    // The whole text must be at least five digits, spaces, plus signs, brackets or dashes. "90
    // 123" goes to the phone, while "1234" is too short and goes to the name.
    static const QRegularExpression phoneLike(QRegularExpression::anchoredPattern(QStringLiteral("[\\d +()-]{5,}")));
    const QString text = query_->text().trimmed();
    (phoneLike.match(text).hasMatch() ? phone_ : name_)->setText(text);
    setAdding(true);
  }

  void save() {
    const QString raw = phone_->text().trimmed();
    // Only the digits count for the length check: "12-34-56" has six and is refused, however long
    // it looks.
    QString digits;
    for (const QChar c : raw)
      if (c.isDigit()) digits += c;
    if (digits.size() < kMinDigits) {
      setError(txt("Проверьте номер телефона"));
      return;
    }
    // A short number without a plus gets the country code: "90 123-45-67" becomes "+992 901234567"
    // with the default code. With a plus or more than ten digits it is kept as typed.
    const bool local = !raw.startsWith(QLatin1Char('+')) && digits.size() <= kMaxLocalDigits;
    const QString phone = local ? dial() + QLatin1Char(' ') + digits : raw;
    QString name = name_->text().trimmed();
    // The phone stands in for a missing name, so the client's row has a title to show.
    if (name.isEmpty()) name = phone;
    const Rec client = Biz::ensureClient(name, phone);
    // The form stays open with both texts after a failure, so the user can try again.
    if (!client) {
      Json args = Json::object();
      args["code"] = "store";
      setError(i18n::t(QStringLiteral("Не удалось сохранить ({code})"), args));
      return;
    }
    App::I().changed();
    // The phone may belong to a client the list greys out (a sale forbidden):
    // that client still comes back, as it is. A sale to it is refused where
    // sales are made, at the payment, while the clients screen opens it.
    pick(*client);
  }

  void setError(const QString& text) {
    error_->setText(text);
    error_->show();
    // The message takes up height, so the card is laid out again.
    relayout();
  }

  // Takes its own copy: the caller passes a record of the model, and the answer must outlive both
  // model and dialog.
  void pick(Json client) {
    *answer_ = std::move(client);
    finish();
  }

  bool requirePhone_;
  std::shared_ptr<std::optional<Json>> answer_;
  ClientModel* model_ = nullptr;
  QWidget* search_ = nullptr;
  QWidget* form_ = nullptr;
  QLineEdit* query_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QLineEdit* name_ = nullptr;
  QListView* list_ = nullptr;
  Empty* empty_ = nullptr;
  Label* error_ = nullptr;
  Button* remove_ = nullptr;
  Button* close_ = nullptr;
  Button* new_ = nullptr;
  Button* back_ = nullptr;
  Button* save_ = nullptr;
};

}  // namespace

// All arguments but the widget are taken by value: a reference could dangle while the coroutine
// waits.
QCoro::Task<std::optional<Json>> pickClient(QWidget* context, std::optional<Json> current, bool requirePhone,
                                            bool startNew) {
  // Owned jointly with the dialog, so it can be read after exec even if the dialog is already
  // gone.
  auto answer = std::make_shared<std::optional<Json>>();
  auto* picker = new ClientPicker(std::move(current), requirePhone, startNew, answer);
  co_await Dialog::exec(context, picker);
  co_return *answer;
}

}  // namespace clients_picker
