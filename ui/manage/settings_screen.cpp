/*
 * Shows a scrolling page of settings that is thrown away and built again whenever the state behind
 * it changes. Notifications, width changes and finished tasks lead to scheduleRebuild(), which
 * folds them into one queued rebuild(), and that asks settings_sections for fresh panels. The
 * receipt fields, promo list, printer list and scroll position belong to the screen and are
 * carried from one build to the next. Buttons in the sections call the underscored members, which
 * start coroutines; those that touch the screen after an await check a guarded pointer first,
 * because the page may have closed meanwhile.
 */
#include "ui/manage/settings_screen.h"

#include "core/base/async.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/base/util.h"
#include "core/docs/receipts.h"
#include "core/session/session.h"
#include "core/session/settings_lock.h"
#include "core/session/sync.h"
#include "core/session/updater.h"
#include "core/store/store.h"
#include "ui/kit/page_storage.h"
#include "ui/kit/window_parts.h"
#include "ui/kit/parts.h"
#include "ui/manage/pin_dialog.h"
#include "ui/manage/promo_codes.h"
#include "ui/manage/settings_sections.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kTitleGap = 12;
constexpr int kEndGap = 24;
constexpr int kCardGap = 8;
// The page's key in the kit's page storage.
constexpr const char* kPageKey = "settings";

}  // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsScreen"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("settingsScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width and grows only downward. With the horizontal bar off,
  // a section whose minimum width exceeds the viewport is cut off, not scrolled.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  l->addWidget(scroll_);
  // The page opens where it was left; the content reaches its height only
  // once laid out, so the position waits for a range that holds it.
  restoreTo_ = kit::page_storage::read(QString::fromLatin1(kPageKey));
  QScrollBar* bar = scroll_->verticalScrollBar();
  // With 900 saved, a range ending at 600 leaves the position waiting, and one ending at 1200
  // moves the bar to 900 and ends the wait.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (!restoreTo_ || max < *restoreTo_) return;
    const int to = *restoreTo_;
    restoreTo_.reset();
    bar->setValue(to);
  });
  // Qt emits actionTriggered for the user's own scrolling, not for setValue(), so the setValue()
  // calls in rebuild() leave a waiting position alone.
  connect(bar, &QScrollBar::actionTriggered, this, [this](int) { restoreTo_.reset(); });

  // The receipt fields live as long as the page, so a rebuild never takes
  // the text or the cursor from under the typing hand.
  address_ = textField("rcptAddress", "rcptAddress", Receipts::address());
  phone_ = textField("rcptPhone", "rcptPhone", Receipts::phone());
  footer_ = textField("footer", "footer", Receipts::footer());
  footer_->setPlaceholderText(i18n::t(QStringLiteral("Спасибо за покупку!")));

  connect(&App::I(), &App::notified, this, &SettingsScreen::scheduleRebuild);
  connect(&SettingsLock::I(), &SettingsLock::notified, this, &SettingsScreen::scheduleRebuild);
  connect(&WinMode::I(), &WinMode::notified, this, &SettingsScreen::scheduleRebuild);
  connect(&Updater::I(), &Updater::notified, this, &SettingsScreen::scheduleRebuild);
  // The fields must exist by now, because the printer section places them. loading_ starts as
  // true, so this first build already shows the search hint.
  rebuild();
  _loadPrinters();
}

SettingsScreen::~SettingsScreen() {
  // A position still waiting is written back as it was. If 900 was saved and the page never grew
  // that tall, the bar's smaller value would otherwise replace it.
  kit::page_storage::write(QString::fromLatin1(kPageKey), restoreTo_.value_or(scroll_->verticalScrollBar()->value()));
}

QLineEdit* SettingsScreen::textField(const char* name, const char* prefKey, const QString& text) {
  // The initial text goes in before textChanged is connected, so opening the page writes nothing
  // to the preferences. The field starts hidden under the screen until the printer section places
  // and shows it.
  auto* f = new QLineEdit(text, this);
  f->setObjectName(QString::fromLatin1(name));
  f->hide();
  const QString key = QString::fromLatin1(prefKey);
  // The field keeps what was typed; the receipt gets it without blanks around it.
  connect(f, &QLineEdit::textChanged, this, [key](const QString& t) { Prefs::set(key, t.trimmed()); });
  return f;
}

PromoList* SettingsScreen::promoList() {
  if (!promos_) {
    // The list starts as a hidden child of the screen. The promos section moves it into its panel
    // and shows it, and rebuild() takes it back.
    promos_ = new PromoList(this);
    promos_->hide();
  }
  return promos_;
}

std::vector<std::pair<QString, QString>> SettingsScreen::accentNames() {
  // The table is built once and holds the source strings; translation happens in the loop on each
  // call, so the names follow a language change.
  static const std::pair<const char*, const char*> kNames[] = {
      {"tarvell", "Tarvell"},   {"emerald", "Изумруд"},   {"graphite", "Графит"}, {"black", "Чёрный"},
      {"silver", "Серебро"},    {"ocean", "Океан"},       {"midnight", "Полночь"}, {"amethyst", "Аметист"},
      {"gold", "Золото"},       {"mocha", "Мокко"},       {"ruby", "Рубин"},       {"sakura", "Сакура"},
      {"rosegold", "Розовое золото"}, {"turquoise", "Бирюза"}, {"instagram", "Инстаграм"}, {"graffiti", "Граффити"},
  };
  std::vector<std::pair<QString, QString>> out;
  for (const auto& [id, name] : kNames) out.emplace_back(QString::fromLatin1(id), i18n::t(QString::fromUtf8(name)));
  return out;
}

void SettingsScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QPointer<SettingsScreen> self(this);
  async::post([self] {
    if (!self) return;
    // The flag is cleared before the build, so a notification raised during rebuild() queues
    // another one instead of being lost. Three notifications before this point still cost a single
    // build.
    self->rebuildPending_ = false;
    self->rebuild();
  });
}

void SettingsScreen::rebuild() {
  QWidget* focused = QApplication::focusWidget();
  // Hiding a field takes the keyboard focus from it, so it is noted here and given back once the
  // field sits in the new content.
  const bool keepFocus = focused == address_ || focused == phone_ || focused == footer_;
  const int scrolled = restoreTo_.value_or(scroll_->verticalScrollBar()->value());
  // These widgets outlive the content. They go back under the screen first, since deleting the old
  // content deletes whatever is still its child. promos_ is null until a build has asked for the
  // list.
  for (QWidget* f : std::initializer_list<QWidget*>{address_, phone_, footer_, promos_}) {
    if (!f) continue;
    f->hide();
    f->setParent(this);
  }
  if (content_) content_->deleteLater();

  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("settingsContent"));
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  col->setSpacing(0);
  auto* title = new Label(i18n::t(QStringLiteral("Настройки")), 24, 700, Tone::Strong, content_);
  col->addWidget(title);
  col->addSpacing(kTitleGap);

  namespace sec = settings_sections;
  // The card is null while no update is offered, and its gap is then left out too.
  if (QWidget* card = sec::updateCard(this)) {
    col->addWidget(card);
    col->addSpacing(kCardGap);
  }
  QWidget* printerS = sec::printer(this);
  QWidget* saleS = sec::sale(this);
  QWidget* smsS = sec::sms(this);
  QWidget* promoS = sec::promos(this);
  QWidget* appearanceS = sec::appearance(this);
  QWidget* protectionS = sec::protection(this);
  QWidget* windowS = sec::window(this);
  QWidget* accountS = sec::account(this);
  QWidget* aboutS = sec::about(this);

  // Stacks the sections in the given order and skips the null ones, which are hidden from the
  // signed-in user. The stretch at the end keeps a shorter column at the top.
  auto column = [](std::initializer_list<QWidget*> sections) {
    auto* c = new QVBoxLayout;
    c->setSpacing(0);
    for (QWidget* s : sections)
      if (s) c->addWidget(s);
    c->addStretch(1);
    return c;
  };
  if (twoColumns_) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kColumnGap);
    row->addLayout(column({printerS, saleS, smsS, promoS, accountS, aboutS}), 1);
    row->addLayout(column({appearanceS, protectionS, windowS}), 1);
    col->addLayout(row);
  } else {
    col->addLayout(column({printerS, saleS, smsS, promoS, appearanceS, protectionS, windowS, accountS, aboutS}));
  }
  col->addSpacing(kEndGap);
  col->addStretch(1);
  scroll_->setWidget(content_);

  if (keepFocus) focused->setFocus();
  QPointer<QScrollArea> scroll(scroll_);
  // The new content may not have its full height yet, and the bar cuts a value down to its current
  // range. The position is therefore set now, to limit the jump, and again after the queued
  // events.
  scroll_->verticalScrollBar()->setValue(scrolled);
  async::post([scroll, scrolled] {
    if (scroll) scroll->verticalScrollBar()->setValue(scrolled);
  });
}

void SettingsScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const bool two = width() >= kTwoColumnsFrom;
  // Only crossing the limit costs a rebuild: going from 1179 to 1180 does, from 1180 to 1400 does
  // not. The page starts with one column, so a wide screen switches on its first resize.
  if (two == twoColumns_) return;
  twoColumns_ = two;
  scheduleRebuild();
}

// ---------- printers ----------

QCoro::Task<void> loadPrinters(QPointer<SettingsScreen> screen) {
  // This function is a friend of the class, so it must stay outside the unnamed namespace, where
  // it would be a different function. The screen must exist on entry, since this line uses it
  // unchecked.
  screen->loading_ = true;
  screen->scheduleRebuild();
  std::vector<PrinterInfo> list = co_await Printers::list();
  if (!screen) co_return;
  // The former list stays in place until the new one arrives, so a refresh does not empty the
  // drop-down while it searches.
  screen->printers_ = std::move(list);
  screen->loading_ = false;
  screen->scheduleRebuild();
}

QCoro::Task<void> SettingsScreen::_loadPrinters() { return loadPrinters(QPointer<SettingsScreen>(this)); }

namespace {

QCoro::Task<void> testPrint(QPointer<SettingsScreen> screen) {
  const std::optional<PrinterInfo> printer = Printers::pick(screen->printers(), Receipts::printerName());
  // Without a printer the test goes on only if dryDir() is set; print() then receives an empty
  // printer.
  if (!printer && !Printers::dryDir()) {
    kit::toast(screen, Receipts::reason(QString::fromLatin1(Printers::kNoPrinter)), true);
    co_return;
  }
  const QString name = textOf(member(App::I().shop(), "name"));
  const QString title = name.isEmpty() ? QStringLiteral("Tarvell") : name;
  const int paper = Receipts::paper();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(async::nowMs()).toLocalTime();
  // With 58 mm paper the second line reads "Ширина: 58 мм". The last line adds Tajik letters to
  // the Russian ones, so the printout shows whether both come out.
  const QStringList lines = {
      i18n::t(QStringLiteral("Проверка печати")),
      i18n::t(QStringLiteral("Ширина")) + QStringLiteral(": ") + QString::number(paper) + QStringLiteral(" мм"),
      util::dateStr(now) + QLatin1Char(' ') + util::timeStr(now),
      QStringLiteral("1234567890"),
      QStringLiteral("АБВГДЕЁЖЗ ӢӮҲҶҚҒ"),
  };
  const QByteArray pdf = co_await Printers::testPdf(title, lines, paper);
  const QString result = co_await Printers::print(printer, pdf, QStringLiteral("Tarvell-test"));
  if (!screen) co_return;
  // An empty result means success; otherwise it is a code that Receipts::reason() turns into text.
  // The page is checked only after both awaits, so closing it does not stop the print.
  if (result.isEmpty()) {
    kit::toast(screen, i18n::t(QStringLiteral("Отправлено на принтер")));
  } else {
    kit::toast(screen, Receipts::reason(result), true);
  }
}

// ---------- protection ----------

QCoro::Task<void> setPin(QPointer<SettingsScreen> screen) {
  const std::optional<QString> pin = co_await pin_dialog::ask(screen);
  // No value means the dialog was left without a PIN, and nothing is saved then.
  if (!pin || !screen) co_return;
  const std::optional<QString> code = co_await SettingsLock::I().save(*pin);
  if (!screen) co_return;
  // A server without the PIN feature marks the lock not ready without a notification.
  screen->scheduleRebuild();
  // saveMessage() gives text only for a failure. Without it the toast confirms success, and
  // has_value() doubles as the toast's error flag.
  const std::optional<QString> message = pin_dialog::saveMessage(code);
  kit::toast(screen, message.value_or(i18n::t(QStringLiteral("ПИН-код задан"))), message.has_value());
}

QCoro::Task<void> removePin(QPointer<SettingsScreen> screen) {
  const bool yes = co_await kit::confirm(screen, i18n::t(QStringLiteral("Снять ПИН-код с настроек?")), std::nullopt,
                                         i18n::t(QStringLiteral("Снять")));
  if (!yes || !screen) co_return;
  // Saving no value is how the PIN is removed; setPin() uses the same call with one.
  const std::optional<QString> code = co_await SettingsLock::I().save(std::nullopt);
  if (!screen) co_return;
  screen->scheduleRebuild();
  const std::optional<QString> message = pin_dialog::saveMessage(code);
  kit::toast(screen, message.value_or(i18n::t(QStringLiteral("ПИН-код снят"))), message.has_value());
}

// ---------- account ----------

QCoro::Task<void> signOut(QPointer<SettingsScreen> screen) {
  const std::shared_ptr<Store> store = App::I().store();
  // A missing or closed store counts as nothing pending. The number only adds a warning to the
  // question and never blocks signing out.
  const qint64 n = store && !store->isClosed() ? store->pendingCount() : 0;
  std::optional<QString> text;
  if (n > 0)
    text = i18n::t(QStringLiteral("{n} изменений ещё не отправлены. Они сохранятся на этом компьютере и уйдут после следующего входа."),
                   Json{{"n", n}});
  const bool yes = co_await kit::confirm(screen, i18n::t(QStringLiteral("Выйти из кассы?")), text,
                                         i18n::in("sign out", "Выйти"), true);
  // The page is not checked here: once confirmed, signing out goes on through App even if the page
  // has closed.
  if (!yes) co_return;
  co_await App::I().signOut(false);
}

// The uuid is taken by value, so the coroutine keeps its own copy across the await.
QCoro::Task<void> switchShop(QPointer<SettingsScreen> screen, QString uuid) {
  const std::optional<QString> error = co_await App::I().switchShop(uuid);
  if (error && screen) kit::toast(screen, i18n::t(QStringLiteral("Не удалось переключить магазин")), true);
}

// ---------- window ----------

QCoro::Task<void> setAutostart(QPointer<SettingsScreen> screen, bool on) {
  const bool ok = co_await WinMode::I().setAutostart(on);
  if (!ok && screen) kit::toast(screen, i18n::t(QStringLiteral("Windows не разрешил изменить автозапуск")), true);
}

// ---------- update ----------

QCoro::Task<void> install() {
  // What this till has not sent yet goes first: the installer restarts the program.
  std::shared_ptr<Store> store = App::I().store();
  if (store && !store->isClosed() && store->pendingCount() > 0) co_await Sync::run(true);
  // The store is fetched again because the session may have changed it during the sync. Flushing
  // comes after the sync, so what the sync wrote is covered too.
  store = App::I().store();
  if (store && !store->isClosed()) co_await store->flush();
  // The updater records a failure itself; the card shows it on the next notification.
  co_await Updater::I().install();
}

}  // namespace

// The install takes no screen, so closing the page does not interrupt it.
QCoro::Task<void> SettingsScreen::_install() { return install(); }
QCoro::Task<void> SettingsScreen::_testPrint() { return testPrint(QPointer<SettingsScreen>(this)); }
QCoro::Task<void> SettingsScreen::_setPin() { return setPin(QPointer<SettingsScreen>(this)); }
QCoro::Task<void> SettingsScreen::_removePin() { return removePin(QPointer<SettingsScreen>(this)); }
QCoro::Task<void> SettingsScreen::_signOut() { return signOut(QPointer<SettingsScreen>(this)); }
QCoro::Task<void> SettingsScreen::_switchShop(QString uuid) {
  return switchShop(QPointer<SettingsScreen>(this), std::move(uuid));
}
QCoro::Task<void> SettingsScreen::_setAutostart(bool on) { return setAutostart(QPointer<SettingsScreen>(this), on); }
