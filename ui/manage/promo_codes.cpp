/*
 * Lists the promo codes and edits one at a time in a dialog. A row opens editPromo, which runs a
 * PromoEditor; the editor gathers its fields into a Draft, saveBody turns that into a request body
 * or a reason to refuse, and Promos::save sends it. A failed save or delete keeps the dialog open
 * with the error. Each list registers itself in a shared vector, so that all of them redraw from
 * Promos::all() when an editor closes. Stored promos use keys such as minTotal while the body uses
 * min_total, so the two maps are not interchangeable.
 */
#include "ui/manage/promo_codes.h"

#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/loyalty/promos.h"
#include "core/session/session.h"
#include "ui/kit/date_pick.h"
#include "ui/kit/dialog.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/kit/switch_row.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace promo_codes {
namespace {

constexpr int kWidth = 480;
constexpr int kCodeColumn = 170;
constexpr int kLabelColumn = 90;
constexpr int kDaysAhead = 3650;
constexpr int kDefaultDays = 30;
constexpr char32_t kPromoIcon = 0xE490, kChevron = 0xE13A, kChevronRtl = 0xE138, kAnother = 0xE422,
                   kCalendar = 0xE10A, kClear = 0xE4F6;

using i18n::txt;

// Wraps one value as the arguments of a text: one("d", x) fills the {d} in it.
Json one(const char* name, const QString& value) {
  Json a = Json::object();
  a[name] = value;
  return a;
}

// A field's number: "," as the point.
double number(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  return util::toD(t);
}

// The day as year, month and day, the order in which the editor and details read it back with
// Qt::ISODate.
QString isoDay(const QDate& d) {
  return QString::number(d.year()) + QLatin1Char('-') + util::two(d.month()) + QLatin1Char('-') + util::two(d.day());
}

// Only the boolean true counts. A missing field, null or the number 1 reads as false, so such a
// promo shows as switched off.
bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// The lists shown now: each rebuilds when any editor closes.
std::vector<QPointer<PromoList>>& lists() {
  static std::vector<QPointer<PromoList>> all;
  return all;
}

void refreshLists() {
  for (const QPointer<PromoList>& l : lists())
    if (l) l->rebuild();
}

QLineEdit* lineField(const char* name, const QString& text, const QString& hint = {}) {
  auto* e = new QLineEdit(text);
  e->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) e->setPlaceholderText(hint);
  return e;
}

// Drops every character a number field does not take, as it is typed or pasted.
void keepOnly(QLineEdit* e, const QRegularExpression& allowed) {
  // textEdited comes only from the user's own edits, so the setText below does not call this
  // handler again. Each character is tested alone, so the pattern must describe a single
  // character: with digits allowed, a pasted 12a3 becomes 123.
  QObject::connect(e, &QLineEdit::textEdited, e, [e, allowed](const QString& typed) {
    QString clean;
    for (QChar c : typed)
      if (allowed.match(QString(c)).hasMatch()) clean += c;
    if (clean != typed) e->setText(clean);
  });
}

QWidget* captioned(const QString& caption, QWidget* field) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  l->addWidget(new Label(caption, 13, 500, Tone::Muted));
  l->addWidget(field);
  return w;
}

// The dialog for a new or a stored promo. Kind, end day, active, error and busy are kept as
// members, and refresh draws from them; the line fields keep their own text, which draft reads
// when saving. A change to kind_, until_, busy_ or error_text_ shows only after refresh is called.
class PromoEditor : public Dialog {
 public:
  PromoEditor(std::optional<Json> promo, std::shared_ptr<bool> saved)
      : Dialog(promo ? i18n::in("title", "Промокод") : txt("Новый промокод"), kWidth),
        stored_(std::move(promo)),
        saved_(std::move(saved)) {
    setObjectName(QStringLiteral("promoEditor"));
    const bool isNew = !stored_;
    // An empty object stands in for a new promo, so the reads below need no separate branch.
    const Json p = stored_.value_or(Json::object());
    kind_ = isNew ? QStringLiteral("percent") : textOf(member(p, "kind"));
    // A stored promo without a kind is edited as a percentage.
    if (kind_.isEmpty()) kind_ = QStringLiteral("percent");
    active_ = isNew || isTrue(member(p, "active"));
    if (!isNew) {
      const QDate d = QDate::fromString(textOf(member(p, "validUntil")), Qt::ISODate);
      // A stored day that does not parse leaves until_ empty, and the editor then shows no end
      // day.
      if (d.isValid()) until_ = d;
    }

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    code_ = lineField("promoCode", isNew ? genCode() : textOf(member(p, "code")));
    QFont bold = code_->font();
    bold.setBold(true);
    bold.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    code_->setFont(bold);
    code_->setInputMethodHints(Qt::ImhUppercaseOnly);
    // The code is what _delete hands to Promos::remove, so it identifies a stored promo and can be
    // typed only while the promo is new.
    code_->setReadOnly(!isNew);
    auto* codeRow = new QWidget;
    auto* cl = new QHBoxLayout(codeRow);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(code_, 1);
    if (isNew) {
      auto* another = new IconButton(kAnother, 20, [this] { code_->setText(genCode()); });
      another->setObjectName(QStringLiteral("promoAnother"));
      another->setToolTip(txt("Другой код"));
      cl->addWidget(another);
      setFocusTarget(code_);
    }
    col->addWidget(captioned(txt("Код"), codeRow));

    auto* kindRow = new QWidget;
    kindLayout_ = new QHBoxLayout(kindRow);
    kindLayout_->setContentsMargins(0, 0, 0, 0);
    kindLayout_->setSpacing(12);
    value_ = lineField("promoValue", isNew ? QStringLiteral("10") : util::qtyStr(util::toD(member(p, "value"))));
    keepOnly(value_, QRegularExpression(QStringLiteral("[0-9.,]")));
    valueCaption_ = new Label(QString(), 13, 500, Tone::Muted);
    auto* valueCol = new QWidget;
    auto* vl = new QVBoxLayout(valueCol);
    vl->setContentsMargins(0, 0, 0, 0);
    vl->setSpacing(4);
    vl->addWidget(valueCaption_);
    vl->addWidget(value_);
    kindLayout_->addWidget(valueCol, 1);
    col->addWidget(kindRow);

    const double minTotal = util::toD(member(p, "minTotal"));
    min_ = lineField("promoMin", minTotal > 0 ? util::qtyStr(minTotal) : QString(), txt("Необязательно"));
    keepOnly(min_, QRegularExpression(QStringLiteral("[0-9.,]")));
    uses_ = lineField("promoMaxUses", limitText(member(p, "maxUses")), txt("Без ограничения"));
    keepOnly(uses_, QRegularExpression(QStringLiteral("[0-9]")));
    auto* limits = new QWidget;
    auto* ll = new QHBoxLayout(limits);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(12);
    ll->addWidget(captioned(txt("От суммы чека"), min_), 1);
    ll->addWidget(captioned(txt("Сколько раз можно"), uses_), 1);
    col->addWidget(limits);

    auto* untilInner = new QWidget;
    auto* ul = new QHBoxLayout(untilInner);
    ul->setContentsMargins(0, 0, 0, 0);
    ul->setSpacing(10);
    ul->addWidget(new Glyph(kCalendar, 20, Tone::Primary));
    untilText_ = new Label(QString(), 15, 600, Tone::Strong);
    untilText_->setObjectName(QStringLiteral("promoUntil"));
    ul->addWidget(untilText_, 1);
    clearUntil_ = new IconButton(kClear, 18, [this] {
      until_.reset();
      refresh();
    });
    clearUntil_->setObjectName(QStringLiteral("promoUntilClear"));
    ul->addWidget(clearUntil_);
    auto* untilTile = new Box(untilInner, QMargins(14, 6, 6, 6), kit::pal(this).primarySoft(), [this] { _pickDay(); });
    untilTile->setObjectName(QStringLiteral("promoUntilTile"));
    col->addWidget(untilTile);

    auto* works = new SwitchRow(txt("Промокод работает"), std::nullopt, active_, [this](bool on) { active_ = on; }, nullptr,
                                SwitchRow::Density::Compact);
    works->setObjectName(QStringLiteral("promoActive"));
    col->addWidget(works);

    error_ = new Label(QString(), 14, 600, Tone::Danger);
    error_->setObjectName(QStringLiteral("promoError"));
    error_->setColor(st::c(st::kDanger));
    error_->setWrap(true);
    col->addWidget(error_);
    col->addStretch(1);
    scroll->setWidget(page);
    // Measured after all fields are in the page. A page of 400 px gets its full height; one of 700
    // px gets at least 520 and scrolls when there is no more room.
    scroll->setMinimumHeight(std::min(520, page->sizeHint().height()));
    body()->addWidget(scroll);

    if (!isNew) {
      remove_ = new Button(txt("Удалить"), Button::Kind::Text, [this] { _delete(); });
      remove_->setObjectName(QStringLiteral("promoDelete"));
      remove_->setTextTone(st::c(st::kDanger));
      buttons()->addWidget(remove_);
      buttons()->addStretch(1);
    }
    auto* cancel = new Button(txt("Отмена"), Button::Kind::Outlined, [this] { finish(); });
    cancel->setObjectName(QStringLiteral("promoCancel"));
    buttons()->addWidget(cancel);
    save_ = new Button(txt("Сохранить"), Button::Kind::Filled, [this] { _save(); });
    save_->setObjectName(QStringLiteral("promoSave"));
    buttons()->addWidget(save_);
    // Must come last: refresh uses the labels, the kind row and save_ without testing them. Only
    // seg_ and remove_ may be null there.
    refresh();
  }


 private:
  // Draws the state again after each change. The kind switch is replaced by a new one each time,
  // which takes up the current kind_ and currency.
  void refresh() {
    if (seg_) {
      kindLayout_->removeWidget(seg_);
      // Deleted later because refresh also runs from this switch's own callback.
      seg_->deleteLater();
    }
    const QString currency = App::I().currency();
    seg_ = Seg::of<QString>({{QStringLiteral("percent"), QStringLiteral("%")},
                             {QStringLiteral("amount"), currency.isEmpty() ? txt("Сумма") : currency}},
                            kind_, [this](QString k) {
                              kind_ = k;
                              refresh();
                            });
    seg_->setObjectName(QStringLiteral("promoKind"));
    // Index 0 keeps the new switch in front of the value column, which stays in the row
    // throughout.
    kindLayout_->insertWidget(0, seg_, 0, Qt::AlignBottom);
    valueCaption_->setText(kind_ == QLatin1String("percent") ? txt("Скидка, %") : txt("Скидка суммой"));
    untilText_->setText(until_ ? txt("Действует до {d}", one("d", util::dateStr(QDateTime(*until_, QTime(0, 0)))))
                               : txt("Без срока"));
    clearUntil_->setVisible(until_.has_value());
    error_->setText(error_text_);
    error_->setVisible(!error_text_.isEmpty());
    if (remove_) remove_->setEnabled(!busy_);
    save_->setEnabled(!busy_);
  }

  // Passes the field texts on as typed; saveBody does the parsing.
  Draft draft() const {
    Draft d;
    d.code = code_->text();
    d.kind = kind_;
    d.value = value_->text();
    d.minTotal = min_->text();
    d.maxUses = uses_->text();
    d.validUntil = until_;
    d.active = active_;
    return d;
  }

  // Offers days from yesterday to 3650 days ahead by the shop's clock, and starts at the chosen
  // day or 30 days ahead. On 10 March without a chosen day that is 9 March as the first and 9
  // April as the start.
  QCoro::Task<void> _pickDay() {
    QPointer<PromoEditor> self(this);
    const QDateTime now = ShopClock::now();
    const QDate first = now.addSecs(-24 * 3600).date();
    const QDate last = now.addDays(kDaysAhead).date();
    const QDate initial = until_.value_or(now.addDays(kDefaultDays).date());
    const std::optional<QDate> picked = co_await datePicker()(this, first, last, initial);
    // The editor may have been finished while the picker was open yet not be deleted, so both are
    // tested.
    if (!self || finished() || !picked) co_return;
    until_ = *picked;
    refresh();
  }

  // The body is checked before busy_ is set, so a refused draft leaves the buttons usable. From
  // there until the answer comes, a second press does nothing.
  QCoro::Task<void> _save() {
    if (busy_) co_return;
    const Body b = saveBody(draft());
    if (!b.body) {
      error_text_ = b.error.value_or(QString());
      refresh();
      co_return;
    }
    QPointer<PromoEditor> self(this);
    busy_ = true;
    error_text_.clear();
    refresh();
    const std::optional<QString> result = co_await Promos::save(*b.body);
    // If the editor was closed during the wait, the save is not undone; its result is just not
    // shown.
    if (!self || finished()) co_return;
    if (!result) {
      *saved_ = true;
      finish();
      co_return;
    }
    // Lets the user correct the fields and try again, as the dialog stays open.
    busy_ = false;
    error_text_ = Promos::error(*result);
    refresh();
  }

  // Needs stored_ to hold a promo, which is so because the delete button is made only for a stored
  // one. Success leaves saved_ false, so editPromo does not report a save.
  QCoro::Task<void> _delete() {
    if (busy_) co_return;
    QPointer<PromoEditor> self(this);
    const QString code = textOf(member(*stored_, "code"));
    const bool yes = co_await kit::confirm(this, txt("Удалить промокод {c}?", one("c", code)), std::nullopt,
                                           txt("Удалить"), true);
    if (!self || finished() || !yes) co_return;
    // Busy too: a save answered after the delete would bring the code back.
    busy_ = true;
    error_text_.clear();
    refresh();
    const std::optional<QString> result = co_await Promos::remove(code);
    if (!self || finished()) co_return;
    busy_ = false;
    if (!result) {
      finish();
      co_return;
    }
    error_text_ = Promos::error(*result);
    refresh();
  }

  std::optional<Json> stored_;
  // Shared with editPromo, which reads it after the dialog has closed.
  std::shared_ptr<bool> saved_;
  QString kind_;
  bool active_ = true;
  // No value means the promo has no end day.
  std::optional<QDate> until_;
  // True while a save or a delete is on its way. It disables those two buttons, while Cancel stays
  // usable.
  bool busy_ = false;
  QString error_text_;
  QLineEdit* code_ = nullptr;
  QLineEdit* value_ = nullptr;
  QLineEdit* min_ = nullptr;
  QLineEdit* uses_ = nullptr;
  Label* valueCaption_ = nullptr;
  QHBoxLayout* kindLayout_ = nullptr;
  Seg* seg_ = nullptr;
  Label* untilText_ = nullptr;
  IconButton* clearUntil_ = nullptr;
  Label* error_ = nullptr;
  Button* remove_ = nullptr;
  Button* save_ = nullptr;
};

DatePicker defaultPicker() { return date_pick::pickDate; }

}  // namespace

// Returned by reference so that the picker can be replaced; the replacement stays until
// resetDatePicker is called.
DatePicker& datePicker() {
  static DatePicker p = defaultPicker();
  return p;
}

void resetDatePicker() { datePicker() = defaultPicker(); }

QString genCode() {
  const QString alphabet = QString::fromLatin1(kAlphabet);
  QString out;
  // bounded(n) gives 0 to n - 1, so the index stays inside the alphabet.
  for (int i = 0; i < kCodeLength; ++i) out += alphabet[int(QRandomGenerator::system()->bounded(alphabet.size()))];
  return out;
}

// Whole numbers lose their fraction mark, so a stored 5.0 reads as 5. Null gives an empty text,
// which leaves the field showing its no-limit hint.
QString limitText(const Json& maxUses) {
  if (maxUses.is_null()) return {};
  if (maxUses.is_number()) {
    const double v = maxUses.get<double>();
    if (v == std::floor(v)) return QString::number(int64_t(v));
  }
  return textOf(maxUses);
}

// Only the use limit is checked here. Empty or 0 gives 0, which means no limit; 12 gives 12; -1
// and 1.5 are refused with a message. Exactly one of body and error is set in the result.
Body saveBody(const Draft& d) {
  const QString uses = d.maxUses.trimmed();
  int64_t maxUses = 0;  // no limit
  if (!uses.isEmpty()) {
    // At most nine digits, so the largest value is 999999999 and the conversion cannot overflow.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(uses).hasMatch()) return Body{std::nullopt, txt("Сколько раз можно — целым числом")};
    maxUses = uses.toLongLong();
  }
  Json b = Json::object();
  b["code"] = Promos::norm(d.code).toStdString();
  b["kind"] = d.kind.toStdString();
  // Goes through number, so 2,5 is sent as 2.5. The same holds for the minimum total.
  b["value"] = number(d.value);
  b["min_total"] = number(d.minTotal);
  b["valid_until"] = d.validUntil ? isoDay(*d.validUntil).toStdString() : std::string();
  b["max_uses"] = maxUses;
  b["active"] = d.active;
  return Body{std::move(b), std::nullopt};
}

// Joins only the parts that apply. A promo with a minimum of 500, no end day, 3 uses and a limit
// of 10 reads as the sum, then 3 of 10; the last part is added only when the promo is off.
QString details(const Json& promo) {
  QStringList parts;
  const double minTotal = util::toD(member(promo, "minTotal"));
  if (minTotal > 0) parts << txt("от {sum}", one("sum", util::money(minTotal, App::I().currency())));
  const QString until = textOf(member(promo, "validUntil"));
  if (!until.isEmpty()) {
    const QDate d = QDate::fromString(until, Qt::ISODate);
    // A day that does not parse is shown as it is stored.
    parts << txt("до {d}", one("d", d.isValid() ? util::dateStr(QDateTime(d, QTime(0, 0))) : until));
  }
  const Json& usesV = member(promo, "uses");
  // A count that is missing or not a number reads as 0.
  const QString n = QString::number(usesV.is_number() ? int64_t(usesV.get<double>()) : 0);
  // No limit, however it is stored (missing, or the 0 an empty field sends),
  // reads the same as on the till that checks it.
  const Json& maxUses = member(promo, "maxUses");
  if (maxUses.is_null() || (maxUses.is_number() && !(maxUses.get<double>() > 0))) {
    parts << txt("использован: {n}", one("n", n));
  } else {
    Json args = Json::object();
    args["n"] = n;
    args["m"] = limitText(maxUses);
    parts << txt("использован {n} из {m}", args);
  }
  if (!isTrue(member(promo, "active"))) parts << txt("выключен");
  return parts.join(QStringLiteral(" · "));
}

// The widget that opened the editor may be gone by the time it closes, so it is tested before the
// toast. The lists are redrawn in any case, after a cancel or a delete as well.
QCoro::Task<void> editPromo(QWidget* context, std::optional<Json> promo) {
  QPointer<QWidget> opener(context);
  auto saved = std::make_shared<bool>(false);
  auto* d = new PromoEditor(std::move(promo), saved);
  co_await Dialog::exec(context, d);
  if (*saved && opener) kit::toast(opener, txt("Промокод сохранён"));
  refreshLists();
}

}  // namespace promo_codes

// The list is registered and drawn from the promos already held before the load starts, so it is
// not blank while it waits.
PromoList::PromoList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("promoList"));
  promo_codes::lists().push_back(this);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget;
  rows_ = new QVBoxLayout(inner);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  auto* box = new Box(inner, QMargins(12, 12, 12, 12));
  l->addWidget(box);
  rebuild();
  _load();
}

PromoList::~PromoList() {
  auto& all = promo_codes::lists();
  // Takes out this list and any dead entries. Qt clears the guarded pointers only in the base
  // class destructor, so this list's own entry is not null yet and needs the second test.
  all.erase(std::remove_if(all.begin(), all.end(), [this](const QPointer<PromoList>& p) { return !p || p == this; }),
            all.end());
}

QCoro::Task<void> PromoList::_load() {
  QPointer<PromoList> self(this);
  const std::optional<QString> result = co_await Promos::load();
  if (!self) co_return;
  // Kept as a member because every later rebuild of an empty list chooses its hint by it; it must
  // be set before the rebuild below.
  loadResult_ = result;
  rebuild();
}

void PromoList::rebuild() {
  // takeAt hands the item over, so it is deleted here. Its widget goes later, as a click on that
  // row may still be in progress.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const std::vector<Json> all = Promos::all();
  if (all.empty()) {
    // Without promos a hint takes the place of the rows, and http_404 from the load gets its own
    // text.
    auto* hint = new Label(loadResult_ == QLatin1String("http_404")
                               ? i18n::txt("Промокоды ещё не включены на сервере")
                               : i18n::txt("Создайте код — кассир вводит или сканирует его в окне скидки. В "
                                                  "приложении у заказа появится заметка с кодом и суммой скидки."),
                           14, 400, Tone::Muted);
    hint->setObjectName(QStringLiteral("promoHint"));
    hint->setWrap(true);
    rows_->addWidget(hint);
    return;
  }
  const Pal pal = kit::pal(this);
  for (const Json& p : all) {
    const bool on = promo_codes::isTrue(member(p, "active"));
    auto* inner = new QWidget;
    auto* l = new QHBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    auto* icon = new Glyph(promo_codes::kPromoIcon, 20, on ? Tone::Primary : Tone::Muted);
    icon->setFill(true);
    l->addWidget(icon);
    auto* code = new Label(textOf(member(p, "code")), 15, 700, on ? Tone::Strong : Tone::Muted);
    code->setObjectName(QStringLiteral("promoRowCode"));
    code->setLetterSpacing(1.5);
    // Fixed widths here and for the discount keep the columns in line from row to row.
    code->setFixedWidth(promo_codes::kCodeColumn);
    l->addWidget(code);
    auto* off = new Label(Promos::label(p), 15, 700, Tone::Danger);
    off->setColor(st::c(st::kDanger));
    off->setFixedWidth(promo_codes::kLabelColumn);
    l->addWidget(off);
    auto* more = new Label(promo_codes::details(p), 13, 400, Tone::Muted);
    more->setObjectName(QStringLiteral("promoRowDetails"));
    l->addWidget(more, 1);
    // The arrow points the way the text runs, so a right-to-left window gets the mirrored one.
    l->addWidget(new Glyph(layoutDirection() == Qt::RightToLeft ? promo_codes::kChevronRtl : promo_codes::kChevron, 18,
                           Tone::Muted));
    // The row keeps its own copy, since the vector is local to this call.
    const Json promo = p;
    auto* row = new Box(inner, QMargins(12, 10, 12, 10), st::c(pal.neutral().fill),
                        [this, promo] { promo_codes::editPromo(this, promo); });
    row->setObjectName(QStringLiteral("promoRow"));
    rows_->addWidget(row);
  }
}
