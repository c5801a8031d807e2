// The receipt, sale, SMS and protection sections of the settings page.
#include "ui/manage/settings_sections.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/docs/receipts.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "core/session/settings_lock.h"
#include "ui/kit/divider.h"
#include "ui/kit/drop_down.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/kit/switch_row.h"
#include "ui/kit/wrap.h"
#include "ui/manage/promo_codes.h"
#include "ui/manage/settings_screen.h"
#include "ui/preview/receipt_preview.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_sections {

namespace {

constexpr int kPanelPadding = 16;
constexpr char32_t kRefresh = 0xE094, kPreview = 0xE220, kLockOpen = 0xE30A;

using i18n::txt;

// Stores a preference, then lets the page show it.
void store(SettingsScreen* screen, const char* key, const Json& value) {
  Prefs::set(QString::fromLatin1(key), value);
  // The rebuild is queued, not run here. This call comes from inside a control's own handler, and
  // an immediate build would delete that control while it is still running.
  screen->scheduleRebuild();
}

// Adding the field to the layout makes it a child of this wrapper. A receipt field thus leaves the
// screen's direct ownership until the next rebuild() takes it back.
QWidget* labelled(const QString& label, QWidget* field) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(new Label(label, 13, 500, Tone::Secondary));
  l->addWidget(field);
  return w;
}

}  // namespace

QWidget* section(const char* name, const QString& title, QWidget* body, QWidget* action) {
  auto* w = new QWidget;
  // The object name is built from the section's key, so "printer" gives "section_printer"; the
  // title is translated and would change with the language.
  w->setObjectName(QStringLiteral("section_") + QString::fromLatin1(name));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new SectionTitle(title, action));
  l->addWidget(new Box(body, QMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding)));
  return w;
}

// ---------- receipt printer ----------

QWidget* printer(SettingsScreen* screen) {
  // The drop-down, the paper width and the auto-print switch save through store() and so rebuild
  // the page. The three text fields belong to the screen and save on each keystroke by themselves,
  // without a rebuild.
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  std::vector<DropDown::Item> items;
  // The printer's name serves as both value and label, since the name is what the preference
  // keeps.
  for (const PrinterInfo& p : screen->printers()) items.push_back({p.name, p.name, {}});
  // The handlers hold a guarded pointer, which turns null when the screen is destroyed, and they
  // do nothing then.
  QPointer<SettingsScreen> s(screen);
  auto* pick = new DropDown(txt("Принтер"), std::move(items), Receipts::printerName(), [s](const QString& name) {
    if (s) store(s, "printer", name);
  });
  pick->setObjectName(QStringLiteral("printerPick"));
  // Loading is tested first, because the list is also empty during the first search. With no
  // printers the hint reads "Ищем принтеры…" while searching and "Принтеры не найдены" afterwards.
  pick->setHint(screen->loading() ? txt("Ищем принтеры…")
                : screen->printers().empty() ? txt("Принтеры не найдены")
                                             : txt("Выберите принтер"));
  // Starting a search sets loading_ and queues a rebuild, so the hint changes at once; a second
  // rebuild follows when the list arrives.
  auto* refresh = new IconButton(kRefresh, 22, [s] {
    if (s) s->_loadPrinters();
  });
  refresh->setObjectName(QStringLiteral("printerRefresh"));
  refresh->setToolTip(kit::plainTip(txt("Обновить список")));
  auto* pickRow = new QHBoxLayout;
  pickRow->setSpacing(10);
  pickRow->addWidget(pick, 1);
  pickRow->addWidget(refresh, 0, Qt::AlignBottom);
  col->addLayout(pickRow);
  col->addSpacing(14);

  auto* paperRow = new QWidget;
  // The wrap gets two items, the width choice and the pair of buttons. Each has its own horizontal
  // layout, so a label is never parted from its control.
  auto* wrap = new Wrap(10, 10, paperRow);
  auto* width = new QWidget;
  auto* wl = new QHBoxLayout(width);
  wl->setContentsMargins(0, 0, 0, 0);
  wl->setSpacing(14);
  wl->addWidget(new Label(txt("Ширина ленты"), 14, 500, Tone::Secondary));
  // The values are millimetres and are stored as numbers: choosing "58 мм" writes 58 under
  // "paper".
  auto* paper = Seg::of<int>({{80, txt("80 мм")}, {58, txt("58 мм")}}, Receipts::paper(),
                             [s](int mm) {
                               if (s) store(s, "paper", mm);
                             });
  paper->setObjectName(QStringLiteral("paperSeg"));
  wl->addWidget(paper);
  wrap->addWidget(width);
  auto* actions = new QWidget;
  auto* al = new QHBoxLayout(actions);
  al->setContentsMargins(0, 0, 0, 0);
  al->setSpacing(10);
  auto* preview = new Button(txt("Предпросмотр"), Button::Kind::Outlined, [s] {
    // Without an order the preview shows the shop's last sale, or a sample receipt.
    if (s) receipt_view::showReceiptPreview(s);
  });
  preview->setObjectName(QStringLiteral("receiptPreview"));
  preview->setIcon(kPreview, 20);
  al->addWidget(preview);
  auto* test = new Button(txt("Пробная печать"), Button::Kind::Outlined, [s] {
    if (s) s->_testPrint();
  });
  test->setObjectName(QStringLiteral("testPrint"));
  test->setIcon(st::icon::kPrinter, 20);
  al->addWidget(test);
  wrap->addWidget(actions);
  col->addWidget(paperRow);
  col->addSpacing(6);

  auto* autoPrint = new SwitchRow(txt("Печатать чек сразу после продажи"), std::nullopt, Receipts::autoPrint(),
                                  [s](bool on) {
                                    // Stored either way: a missing key reads as on.
                                    if (s) store(s, "autoPrint", on);
                                  });
  autoPrint->setObjectName(QStringLiteral("autoPrint"));
  col->addWidget(autoPrint);
  col->addSpacing(6);

  auto* fields = new QHBoxLayout;
  fields->setSpacing(10);
  fields->addWidget(labelled(txt("Адрес на чеке"), screen->addressField()), 1);
  fields->addWidget(labelled(txt("Телефон на чеке"), screen->phoneField()), 1);
  col->addLayout(fields);
  col->addSpacing(10);
  // The fields outlive the page's builds; their hint is written at each one.
  screen->footerField()->setPlaceholderText(txt("Спасибо за покупку!"));
  col->addWidget(labelled(txt("Текст внизу чека"), screen->footerField()));
  // textField() and rebuild() hide the fields explicitly, and Qt keeps such a widget hidden even
  // when its new parent is shown. Without this call the labels would stand over empty space.
  for (QLineEdit* f : {screen->addressField(), screen->phoneField(), screen->footerField()}) f->show();
  return section("printer", txt("ПРИНТЕР ЧЕКОВ"), body);
}

// ---------- sale ----------

QWidget* sale(SettingsScreen* screen) {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  QPointer<SettingsScreen> s(screen);
  // Read once, so the switch and its explanation agree. The text describes the current state, and
  // the rebuild after a change swaps it.
  const bool oos = Biz::sellOos();
  auto* sellOos = new SwitchRow(
      txt("Продавать, когда нет на складе"),
      oos ? txt("Можно продать товар без остатка — остаток уйдёт в минус")
          : txt("Товаров без остатка нет на экране продажи. По штрихкоду касса покажет «Нет на складе» и не добавит в чек"),
      oos, [s](bool on) {
        // Off is the absence of the key, as on a till that never had it.
        if (s) store(s, "sellOos", on ? Json(true) : Json());
      });
  sellOos->setObjectName(QStringLiteral("sellOos"));
  col->addWidget(sellOos);
  auto* orderEdit = new SwitchRow(
      txt("Изменение состава заказа"),
      txt("В заказах появится кнопка «Изменить состав». Каждое изменение видно в истории заказа: кто, когда и что поменял"),
      Biz::orderEditOn(), [s](bool on) {
        // The same rule as for sellOos: on stores true, while off stores a null value, not false.
        if (s) store(s, "orderEdit", on ? Json(true) : Json());
      });
  orderEdit->setObjectName(QStringLiteral("orderEdit"));
  col->addWidget(orderEdit);
  return section("sale", txt("ПРОДАЖА"), body);
}

// ---------- SMS receipt ----------

QWidget* sms(SettingsScreen* screen) {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  auto* explain = new Label(txt("Чек уходит SMS на номер покупателя от имени Tarvell. Работает, когда у продажи выбран "
                               "клиент с номером. Одному покупателю — не больше одного SMS в день."),
                            14, 400, Tone::Secondary);
  explain->setWrap(true);
  explain->setLineHeight(1.35);
  row->addWidget(explain, 1);
  QPointer<SettingsScreen> s(screen);
  // The first string of each pair is what is stored and compared, the second is only the label. A
  // change of language therefore leaves the stored mode valid.
  auto* mode = Seg::of<QString>({{QStringLiteral("off"), txt("Выключено")},
                                 {QStringLiteral("button"), txt("Кнопкой")},
                                 {QStringLiteral("auto"), txt("Сразу")}},
                                Receipts::smsMode(), [s](QString v) {
                                  if (s) store(s, "smsMode", v);
                                });
  mode->setObjectName(QStringLiteral("smsMode"));
  row->addWidget(mode, 0, Qt::AlignVCenter);
  col->addLayout(row);
  // The missing right only adds this notice; the mode control above stays enabled.
  if (!Receipts::smsAllowed()) {
    col->addSpacing(10);
    auto* denied = new Label(txt("Владелец не дал вам права отправлять SMS"), 14, 700, Tone::Strong);
    denied->setObjectName(QStringLiteral("smsDenied"));
    denied->setWrap(true);
    col->addWidget(denied);
  }
  return section("sms", txt("SMS-ЧЕК ПОКУПАТЕЛЮ"), body);
}

// ---------- promo codes ----------

QWidget* promos(SettingsScreen* screen) {
  // Staff get no section, and rebuild() skips the null. Leaving before promoList() also means that
  // this build does not create the list, which would load from the server.
  if (App::I().isStaff()) return nullptr;
  QPointer<SettingsScreen> s(screen);
  auto* add = new Button(txt("Новый промокод"), Button::Kind::Text, [s] {
    if (s) promo_codes::editPromo(s);
  });
  add->setObjectName(QStringLiteral("promoNew"));
  add->setIcon(st::icon::kPlus, 20);
  // The list brings its own panel.
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("section_promos"));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new SectionTitle(txt("ПРОМОКОДЫ"), add));
  // The list outlives the page's builds (it loads once per opening); its
  // rows are read again at each one, in the language of the moment.
  PromoList* list = screen->promoList();
  // The rows are refreshed before the list is placed and shown, so the old language does not
  // appear first.
  list->rebuild();
  // This moves the list from the screen into the section. rebuild() must take it back before this
  // section is deleted, or the list would go with it.
  l->addWidget(list);
  // The list was hidden on creation or by rebuild(), so it has to be shown explicitly.
  list->show();
  return w;
}

// ---------- protection ----------

QWidget* protection(SettingsScreen* screen) {
  // Only a user who is not staff gets this section. Its switches write straight to SettingsLock
  // instead of going through store(), and the page follows the lock through its notified signal.
  if (App::I().isStaff()) return nullptr;
  const SettingsLock& lock = SettingsLock::I();
  // One reading decides the icon, title, buttons and guard rows, so a single build cannot show a
  // mixed state.
  const bool set = lock.isSet();
  QPointer<SettingsScreen> s(screen);

  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* status = new QHBoxLayout;
  status->setSpacing(12);
  auto* icon = new Glyph(set ? st::icon::kLock : kLockOpen, 26, set ? Tone::Primary : Tone::Muted);
  icon->setFill(set);
  status->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  auto* title = new Label(set ? txt("ПИН-код задан") : txt("ПИН-код не задан"), 15.5, 700, Tone::Strong);
  title->setObjectName(QStringLiteral("pinStatus"));
  text->addWidget(title);
  // A server that does not support the PIN takes precedence: its note replaces the usual
  // explanation, and the button below is disabled to match.
  auto* sub = new Label(lock.notReady() ? txt("ПИН настроек заработает после обновления сервера Tarvell")
                                        : txt("С ПИН-кодом из 6 цифр сотрудники не смогут менять настройки кассы. "
                                             "Забыли — поддержка Tarvell сбросит"),
                        13.5, 400, Tone::Secondary);
  sub->setObjectName(QStringLiteral("pinNote"));
  sub->setWrap(true);
  sub->setLineHeight(1.35);
  text->addWidget(sub);
  status->addLayout(text, 1);
  // Removal is offered only while a PIN is set. The button beside it serves both the first PIN and
  // a change, as _setPin() runs the same dialog for either.
  if (set) {
    auto* remove = new Button(txt("Снять"), Button::Kind::Text, [s] {
      if (s) s->_removePin();
    });
    remove->setObjectName(QStringLiteral("pinRemove"));
    status->addWidget(remove, 0, Qt::AlignVCenter);
  }
  auto* change = new Button(set ? txt("Сменить ПИН") : txt("Задать ПИН"), Button::Kind::Filled, [s] {
    if (s) s->_setPin();
  });
  change->setObjectName(QStringLiteral("pinSet"));
  // setPin() queues a rebuild itself after saving, so this button goes grey if that save showed
  // that the server is not ready.
  change->setEnabled(!lock.notReady());
  status->addWidget(change, 0, Qt::AlignVCenter);
  col->addLayout(status);
  col->addSpacing(10);
  col->addWidget(new Divider);
  col->addSpacing(6);

  // Without a PIN this hint replaces the explanation in both guard rows, telling the user why they
  // cannot be switched.
  const QString first = txt("Сначала задайте ПИН-код");
  struct Guard {
    const char* key;
    const char* title;
    const char* sub;
  };
  // The static tables keep the source strings, and txt() translates them on each build.
  // Translating them here would fix the language of the first build.
  static const Guard kGuards[] = {
      {"clients", "ПИН для раздела «Клиенты»", "Без ПИН-кода сотрудник не откроет клиентов и долги"},
      {"reports", "ПИН для раздела «Отчёты»", "Без ПИН-кода сотрудник не откроет выручку и отчёты"},
  };
  for (const Guard& g : kGuards) {
    const QString key = QString::fromLatin1(g.key);
    // The key is local to the loop, so the handler captures a copy. It needs no screen pointer,
    // since the lock is reached through its own instance.
    auto* row = new SwitchRow(txt(g.title), set ? txt(g.sub) : first, lock.guards(key),
                              [key](bool on) { SettingsLock::I().setGuard(key, on); });
    row->setObjectName(QStringLiteral("guard_") + key);
    // A guard asks for the PIN, so without one its row stays visible but disabled.
    row->setEnabled(set);
    col->addWidget(row);
  }
  struct Shown {
    const char* key;
    const char* title;
  };
  static const Shown kShown[] = {
      {"clients", "Показывать раздел «Клиенты»"},
      {"bonuses", "Показывать раздел «Бонусы»"},
      {"reports", "Показывать раздел «Отчёты»"},
  };
  // Hiding a menu section does not depend on the PIN, so these rows stay enabled without one.
  // "bonuses" appears only here and has no guard row.
  for (const Shown& h : kShown) {
    const QString key = QString::fromLatin1(h.key);
    // The object names use their own prefix, because "clients" and "reports" also occur among the
    // guards: "shown_clients" here, "guard_clients" above.
    auto* row = new SwitchRow(txt(h.title), txt("Выключено — раздела нет в меню кассы"), lock.shown(key),
                              [key](bool on) { SettingsLock::I().setShown(key, on); });
    row->setObjectName(QStringLiteral("shown_") + key);
    col->addWidget(row);
  }
  return section("protection", txt("ЗАЩИТА И РАЗДЕЛЫ"), body);
}

}  // namespace settings_sections
