/*
 * Draws the signed-in frame (top bar, rail of sections with the sync mark, page area) and keeps it
 * in step with the session. The chosen section lives in one place, the shared ShellTab: rail taps
 * and Ctrl+digit just set it, and its changed signal runs Shell::select(). Notices from App and
 * SettingsLock, and a change in the update offer, go through scheduleBuild() to build(), which
 * lists the sections anew and then calls the same select(). TopBar and SyncDot listen to App on
 * their own.
 */
#include "ui/frame/shell.h"

#include "core/loyalty/bonuses.h"
#include "core/base/async.h"
#include "core/base/i18n.h"
#include "core/loyalty/promos.h"
#include "core/session/session.h"
#include "core/session/settings_lock.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "core/session/updater.h"
#include "ui/kit/direction.h"
#include "ui/kit/dialog.h"
#include "ui/kit/parts.h"
#include "ui/frame/gates.h"
#include "ui/kit/layers.h"
#include "ui/kit/motion.h"
#include "ui/kit/sync_hold.h"
#include "ui/frame/sections.h"
#include "ui/frame/win.h"
#include "ui/signin/switch_user.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// An equal value raises no signal, which also ends the round trip when select() itself writes the
// index back.
void ShellTab::set(int v) {
  if (v == value_) return;
  value_ = v;
  emit changed();
}

// Created on first use and not freed, so the chosen section outlives any one Shell and is still
// set when the next is made.
ShellTab& Shell::tab() {
  static ShellTab* t = new ShellTab;
  return *t;
}

// Made anew on every build, so texts, role and locks are current. The order gives the tab index
// and the Ctrl number: with Clients and Bonuses hidden, Shift moves from index 5 (Ctrl+6) to 3
// (Ctrl+4). Screens are not created here, just their factories.
std::vector<Section> Shell::sections() {
  const App& app = App::I();
  const SettingsLock& lock = SettingsLock::I();
  std::vector<Section> list;
  list.push_back({st::icon::kSale, i18n::t(QStringLiteral("Продажа")), pages::sale});
  list.push_back({st::icon::kOrders, i18n::t(QStringLiteral("Заказы")), pages::orders});
  list.push_back({st::icon::kProducts, i18n::t(QStringLiteral("Товары")), pages::products});
  if (lock.shown(QStringLiteral("clients"))) {
    list.push_back({st::icon::kClients, i18n::t(QStringLiteral("Клиенты")), [] {
                      return new SectionGate(QStringLiteral("clients"),
                                             i18n::t(QStringLiteral("Раздел «Клиенты» защищён ПИН-кодом")),
                                             pages::clients);
                    }});
  }
  if (lock.shown(QStringLiteral("bonuses"))) {
    list.push_back({st::icon::kBonuses, i18n::t(QStringLiteral("Бонусы")), pages::bonuses});
  }
  list.push_back({st::icon::kShift, i18n::t(QStringLiteral("Смена")), pages::shift});
  // Staff need the canSeeFinance right; other roles pass without it. Either way the lock can still
  // hide the section.
  if ((app.role() != QStringLiteral("staff") || app.can(QStringLiteral("canSeeFinance"))) &&
      lock.shown(QStringLiteral("reports"))) {
    list.push_back({st::icon::kReports, i18n::t(QStringLiteral("Отчёты")), [] {
                      return new SectionGate(QStringLiteral("reports"),
                                             i18n::t(QStringLiteral("Раздел «Отчёты» защищён ПИН-кодом")),
                                             pages::reports);
                    }});
  }
  list.push_back({st::icon::kSettings, i18n::t(QStringLiteral("Настройки")), [] {
                    return new SettingsGate(pages::settings);
                  }});
  return list;
}

namespace {

// A tap does not select the item itself: it sets ShellTab, and Shell::select() answers with
// setSelected() on the items or with a new rail.
class RailItem : public QWidget {
 public:
  // The fades start at their end values, so a new rail appears settled; setSelected() is what sets
  // them moving.
  RailItem(char32_t icon, QString label, int index, bool selected, bool updateBadge, QWidget* parent)
      : QWidget(parent), icon_(icon), label_(std::move(label)), index_(index), selected_(selected),
        bar_(this, motion::kRailBarMs, selected ? 1.0 : 0.0), grow_(this, motion::kRailIconMs, selected ? 1.0 : 0.0) {
    setObjectName(QStringLiteral("rail_%1").arg(index));
    setProperty("selected", selected);
    setFixedHeight(70);
    setToolTip(QStringLiteral("Ctrl+%1").arg(index + 1));
    setCursor(Qt::PointingHandCursor);
    badge_ = updateBadge && Updater::I().offersUpdate();
    setProperty("updateBadge", badge_);
  }

  // The selection moves at once; the colours, bar and icon size ease after it.
  void setSelected(bool on) {
    selected_ = on;
    setProperty("selected", on);
    bar_.to(on ? 1.0 : 0.0);
    grow_.to(on ? 1.0 : 0.0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Pal pal = kit::pal(this);
    const Neutral& n = pal.neutral();
    const double t = bar_.value();
    const QColor iconColor = motion::mix(st::c(hover_ ? n.strongText : n.mutedText), pal.primary(), t);
    const double iconPx = 28 * (1.0 + 0.08 * grow_.value());
    const QFont f = st::font(13, selected_ ? 800 : 600);
    const double labelH = QFontMetricsF(f).height();
    // Icon cell, gap and label are centred as one block: with a 17 px label, (70 - 28 - 5 - 17) /
    // 2 = 10. The 40 px rect reaches 6 px past the 28 px cell on each side, so the selected icon
    // can grow to 30.24 px without moving the label.
    const double top = (height() - 28 - 5 - labelH) / 2;
    const QRectF iconRect((width() - 40) / 2.0, top - 6, 40, 40);
    st::drawIcon(p, iconRect, icon_, iconPx, iconColor, selected_);
    if (badge_) {
      p.setPen(Qt::NoPen);
      // A 15 px disc in the surface colour under the 11 px dot leaves a 2 px rim that parts it
      // from the icon.
      p.setBrush(st::c(n.surface));
      // The dot and the selection bar sit on the mirrored side in right-to-left layouts.
      p.drawEllipse(kit::mirrored(this, QRectF(iconRect.right() - 15, iconRect.top() + 2, 15, 15)));
      p.setBrush(st::c(n.danger));
      p.drawEllipse(kit::mirrored(this, QRectF(iconRect.right() - 13, iconRect.top() + 4, 11, 11)));
    }
    p.setFont(f);
    p.setPen(motion::mix(st::c(n.secondaryText), pal.primary(), t));
    const QRectF labelRect(4, top + 28 + 5, width() - 8, labelH);
    p.drawText(labelRect, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(f).elidedText(label_, Qt::ElideRight, labelRect.width()));
    if (t > 0) {
      QPainterPath bar;
      // Half of the 8 px bar lies outside the widget and is clipped, which leaves a 4 px strip
      // rounded on its inner side.
      bar.addRoundedRect(kit::mirrored(this, QRectF(-4, 18, 8, height() - 36)), 4, 4);
      QColor c = pal.primary();
      c.setAlphaF(c.alphaF() * t);
      p.fillPath(bar, c);
    }
  }
  void enterEvent(QEnterEvent*) override {
    hover_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hover_ = false;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Shell::tab().set(index_);
  }

 private:
  char32_t icon_;
  QString label_;
  int index_;
  bool selected_;
  motion::Fade bar_;
  motion::Fade grow_;
  bool badge_ = false;
  bool hover_ = false;
};

}  // namespace

Shell::Shell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("shell"));
  // Promo codes and loyalty rules are refreshed in the background whenever a shell starts.
  Promos::load();
  Bonuses::load();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new TopBar(this));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 10, 10);
  row->setSpacing(0);
  rail_ = new QWidget(this);
  rail_->setFixedWidth(96);
  auto* railCol = new QVBoxLayout(rail_);
  railCol->setContentsMargins(0, 6, 0, 16);
  railCol->setSpacing(0);
  railItems_ = new QVBoxLayout;
  railItems_->setSpacing(0);
  railCol->addLayout(railItems_);
  railCol->addStretch(1);
  railCol->addWidget(new SyncDot(rail_), 0, Qt::AlignHCenter);
  row->addWidget(rail_);
  pageArea_ = new QWidget(this);
  auto* pageBox = new QVBoxLayout(pageArea_);
  pageBox->setContentsMargins(0, 0, 0, 0);
  row->addWidget(pageArea_, 1);
  col->addLayout(row, 1);

  connect(&App::I(), &App::notified, this, &Shell::scheduleBuild);
  connect(&SettingsLock::I(), &SettingsLock::notified, this, &Shell::scheduleBuild);
  // The updater notifies on every downloaded chunk; the rail changes only with the badge.
  updateBadge_ = Updater::I().offersUpdate();
  connect(&Updater::I(), &Updater::notified, this, [this] {
    if (Updater::I().offersUpdate() == updateBadge_) return;
    updateBadge_ = !updateBadge_;
    scheduleBuild();
  });
  connect(&tab(), &ShellTab::changed, this, &Shell::select);
  keys_ = new KeyHook(this, [this](QKeyEvent* e) { return _keys(e); });
  // Promos.load and Bonuses.load start here once the promo and bonus rule stores exist.
  build();
}

void Shell::scheduleBuild() {
  // Notifications that come together make one build, as one frame would.
  if (buildPending_) return;
  buildPending_ = true;
  QPointer<Shell> self(this);
  async::post([self] {
    if (!self) return;
    // Cleared before the build, so a notice raised while it runs schedules another instead of
    // being lost.
    self->buildPending_ = false;
    self->build();
  });
}

namespace {

// The shell's word on a shop file the sync must not touch, once per opening.
QCoro::Task<void> tell(QPointer<Shell> shell, QString name, QString title, QString body) {
  if (!shell) co_return;
  auto* d = new Dialog(title, 460);
  d->setObjectName(name);
  auto* text = new Label(body, 16, 400, Tone::Secondary, d->card());
  text->setObjectName(QStringLiteral("noticeText"));
  text->setWrap(true);
  d->body()->addWidget(text);
  auto* ok = new Button(i18n::t(QStringLiteral("Понятно")), Button::Kind::Filled, [d] { d->finish(); }, d->card());
  d->buttons()->addWidget(ok);
  d->setFocusTarget(ok);
  co_await Dialog::exec(shell, d);
}

}  // namespace

void Shell::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The shell is made before it is placed in the window, so what it had to
  // say while being made waits for this (after the placing has finished).
  QPointer<Shell> self(this);
  async::post([self] {
    if (self) self->warnIfDamaged();
  });
}

void Shell::warnIfDamaged() {
  // The notice needs the window's layers; without them it would be dropped
  // and count as told.
  if (!Layers::of(this)) return;
  const std::shared_ptr<Store> store = App::I().store();
  if (!store || store->isClosed()) return;
  if (store->damaged()) {
    // Compared by weak reference: it does not keep a closed store alive, and a store opened later
    // is another object, so it gets its own notice. Marked before tell(), so a build during the
    // dialog opens no second one.
    if (warned_.lock() == store) return;
    warned_ = store;
    tell(QPointer<Shell>(this), QStringLiteral("storeDamaged"), i18n::t(QStringLiteral("Файл магазина повреждён")),
         i18n::t(QStringLiteral("Часть записей на этой кассе не читается. Обмен с сервером остановлен, чтобы ничего не "
                                "пропало. Не выходите из аккаунта и обратитесь в поддержку.")));
    return;
  }
  // A check that keeps failing holds every exchange back; told once per
  // opening, while the sync indicator and the settings say it for as long
  // as it lasts.
  const std::optional<Store::CheckFailure> failing = store->checkFailing();
  if (!failing || heldTold_.lock() == store) return;
  heldTold_ = store;
  tell(QPointer<Shell>(this), QStringLiteral("storeUnreadable"), i18n::t(QStringLiteral("Не удаётся проверить файл магазина")),
       i18n::t(QStringLiteral("Касса не может прочитать файл магазина: {reason}. Пока она его не проверит, обмен с "
                              "сервером остановлен. Продажи сохраняются на этой кассе и уйдут, когда проверка пройдёт; "
                              "касса повторяет её сама."),
               Json{{"reason", sync_hold::reason(*failing)}}));
}

void Shell::build() {
  warnIfDamaged();
  list_ = sections();
  sectionCount_ = static_cast<int>(list_.size());
  select();
}

// Brings the rail and the page in line with ShellTab and list_. Runs for a new choice and for a
// rebuilt list alike, and leaves the page alone when the section is the same.
void Shell::select() {
  const int count = static_cast<int>(list_.size());
  // The stored index may be past a list that got shorter: 7 with six sections gives 5. The inner
  // max keeps the upper bound at 0 for an empty list, as clamp() needs its bounds in order.
  int index = std::clamp(tab().value(), 0, std::max(0, count - 1));
  std::vector<char32_t> icons;
  for (const Section& s : list_) icons.push_back(s.icon);
  // When the list changed, the section on screen stays on screen.
  if (shownIcon_ && icons != lastIcons_) {
    // With Shift on screen at index 5, hiding Clients moves it to 4, so 4 is used now and written
    // to ShellTab later. Posting lets this pass finish first, as set() calls select() again at
    // once. When the section itself is gone, the clamped index stands.
    auto it = std::find(icons.begin(), icons.end(), *shownIcon_);
    if (it != icons.end() && static_cast<int>(it - icons.begin()) != index) {
      index = static_cast<int>(it - icons.begin());
      QPointer<Shell> self(this);
      async::post([self, index] {
        if (self) tab().set(index);
      });
    }
  }
  lastIcons_ = icons;
  const std::optional<char32_t> before = shownIcon_;
  // The icon serves as the section's identity, so a change of language keeps the screen open; two
  // sections must not share one.
  shownIcon_ = icons.empty() ? std::nullopt : std::optional<char32_t>(icons[index]);

  // The same rail keeps its items so that the selection can move with its animation.
  QStringList key;
  // Labels and the update offer are part of the key, since items take both at construction; a new
  // language or badge makes a new rail.
  for (const Section& s : list_) key << QString::number(static_cast<uint>(s.icon)) + QLatin1Char(' ') + s.label;
  key << QString::number(Updater::I().offersUpdate());
  if (key == railKey_ && railItems_->count() == count) {
    for (int i = 0; i < count; ++i) {
      if (auto* item = dynamic_cast<RailItem*>(railItems_->itemAt(i)->widget())) item->setSelected(i == index);
    }
  } else {
    railKey_ = key;
    // takeAt() hands over the layout item, which is deleted here, but not its widget. That one
    // goes through deleteLater() because select() can be running inside the item's own mouse
    // handler.
    while (QLayoutItem* item = railItems_->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    for (int i = 0; i < count; ++i) {
      railItems_->addWidget(new RailItem(list_[i].icon, list_[i].label, i, i == index,
                                         list_[i].icon == st::icon::kSettings, rail_));
    }
  }
  // A new section gets a fresh screen; the same section keeps its screen and state.
  if (page_ && before == shownIcon_) return;
  if (page_) {
    // Hidden at once because the deletion waits for the event loop. For a SectionGate that
    // deletion is also what locks the section again.
    page_->hide();
    page_->deleteLater();
  }
  page_ = count ? list_[index].screen() : nullptr;
  if (page_) {
    page_->setParent(pageArea_);
    pageArea_->layout()->addWidget(page_);
  }
}

bool Shell::_keys(QKeyEvent* e) {
  if (e->type() != QEvent::KeyPress || e->isAutoRepeat()) return false;
  // AltGr arrives as Ctrl+Alt on some systems and types characters; it is no shortcut.
  if (!(e->modifiers() & Qt::ControlModifier) || (e->modifiers() & Qt::AltModifier)) return false;
  bool isNumber = false;
  // With Ctrl held the text may be empty or a control character, so the key code is the fallback:
  // Key_3 - Key_0 = 3. The text is tried first, which covers layouts where a digit comes with
  // another key code.
  int n = e->text().toInt(&isNumber);
  if (!isNumber) n = (e->key() >= Qt::Key_1 && e->key() <= Qt::Key_9) ? e->key() - Qt::Key_0 : 0;
  // A number past the last section is not taken; with eight sections Ctrl+9 does nothing here.
  if (n < 1 || n > sectionCount_) return false;
  // An open dialog covers the shell; the page must not change under it.
  if (!Layers::isOnTop(this)) return false;
  tab().set(n - 1);
  return true;
}

void Shell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), st::c(kit::pal(this).neutral().background));
}

// ---------- top bar ----------

TopBar::TopBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(52);
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 8, 0);
  row->setSpacing(0);
  row->addStretch(1);
  row->addWidget(new ShopTime(14, 600, content));
  row->addSpacing(10);
  who_ = new Button(QString(), Button::Kind::Text, [this] { signin::switchUser(this); }, content);
  who_->setObjectName(QStringLiteral("switchUser"));
  who_->setIcon(st::icon::kSwitchUser, 20);
  who_->setMaxTextWidth(220);
  row->addWidget(who_);
  row->addSpacing(4);
  buttons_ = new WindowButtons(content);
  row->addWidget(buttons_);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new DragArea(content, this));
  connect(&App::I(), &App::notified, this, &TopBar::refresh);
  refresh();
}

// Sets the texts again on each App notice, so a new cashier or language shows. With no name the
// button carries the switch prompt itself; the tooltip has it either way.
void TopBar::refresh() {
  const QString name = App::I().actorName();
  const QString switchUser = i18n::t(QStringLiteral("Сменить кассира"));
  who_->setText(name.isEmpty() ? switchUser : name);
  who_->setToolTip(switchUser);
  buttons_->showTexts();
}

// ---------- sync indicator ----------

SyncDot::SyncDot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("syncDot"));
  setFixedSize(56, 48);
  setCursor(Qt::PointingHandCursor);
  connect(&App::I(), &App::notified, this, &SyncDot::refresh);
  refresh();
}

// The first match wins: a running exchange, then a hold, offline, error, and last the count. The
// number is kept apart from the state, so with three waiting while offline the offline icon is
// drawn with a 3 on it.
void SyncDot::refresh() {
  const App& app = App::I();
  pending_ = Sync::pendingCount();
  const QString& state = app.syncState();
  const Pal pal = kit::pal(this);
  const QString held = sync_hold::line();
  if (state == QStringLiteral("syncing")) {
    icon_ = st::icon::kSyncing;
    color_ = pal.primary();
    tip_ = i18n::t(QStringLiteral("Обмен с сервером…"));
  } else if (!held.isEmpty()) {
    icon_ = st::icon::kError;
    color_ = st::c(st::kDanger);
    tip_ = held;
  } else if (state == QStringLiteral("offline")) {
    icon_ = st::icon::kOffline;
    color_ = st::c(st::kAmber);
    tip_ = i18n::t(QStringLiteral("Нет связи. Продажи сохраняются и уйдут сами."));
  } else if (state == QStringLiteral("error")) {
    icon_ = st::icon::kError;
    color_ = st::c(st::kDanger);
    tip_ = i18n::t(QStringLiteral("Сервер не ответил. Повторим сами."));
  } else if (pending_ < 1) {
    icon_ = st::icon::kAllSent;
    color_ = st::c(st::kSuccess);
    tip_ = i18n::t(QStringLiteral("Всё отправлено"));
  } else {
    icon_ = st::icon::kWaiting;
    color_ = st::c(st::kAmber);
    tip_ = I18n::tr(QStringLiteral("Ждут отправки: {n}"), Json{{"n", pending_}});
  }
  setToolTip(tip_);
  update();
}

void SyncDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The primary colour follows the palette, so it is read again at paint time.
  const QColor color = icon_ == st::icon::kSyncing ? kit::pal(this).primary() : color_;
  const QRectF iconRect((width() - 26) / 2.0, (height() - 26) / 2.0, 26, 26);
  st::drawIcon(p, iconRect, icon_, 26, color);
  if (pending_ > 0) {
    const QFont f = st::font(11, 700);
    const QString n = QString::number(pending_);
    // At least 18 px, a full circle for the 9 px radius. The right edge stays 8 px past the icon,
    // so in the 56 px widget, before mirroring, a pill of 18 spans 31 to 49 and one of 30 spans 19
    // to 49: longer numbers grow inward.
    const double w = std::max(18.0, QFontMetricsF(f).horizontalAdvance(n) + 10);
    const QRectF pill =
        kit::mirrored(this, QRectF(std::min(iconRect.right() + 8 - w, width() - w), iconRect.top() - 6, w, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(st::c(st::kAmber));
    p.drawRoundedRect(pill, 9, 9);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, n);
  }
}

void SyncDot::mouseReleaseEvent(QMouseEvent* e) {
  // Asks for an exchange whatever state is shown; as on the rail, letting go outside cancels the
  // tap.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Sync::run(true);
}
