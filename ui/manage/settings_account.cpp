// The shop-and-sign-in and about sections of the settings page.
#include "ui/manage/settings_sections.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/session/session.h"
#include "core/session/sync.h"
#include "core/store/store.h"
#include "ui/signin/switch_user.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/kit/sync_hold.h"
#include "ui/kit/wrap.h"
#include "ui/manage/settings_screen.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_sections {

namespace {

// Builds the settings panel that names the shop and the person signed in, tells how the exchange
// with the server stands, and offers exchange, cashier change and sign-out. account() reads the
// App, the exchange hold and the store once while building, so the texts are a snapshot until the
// panel is built again. Clicks that need the settings screen hold it by QPointer and do nothing
// once it is gone.
constexpr char32_t kOwner = 0xE470, kOtherShop = 0xE83C, kSignOut = 0xE42A;
constexpr int kMenuItemHeight = 48;

using i18n::txt;

// A QCoro task starts at once and runs on after its Task object is dropped, so the button can call
// this without awaiting it.
QCoro::Task<void> syncNow() { co_await Sync::run(true); }

// The other shops of the owner, the current one shown but not choosable.
void openShopMenu(QPointer<SettingsScreen> s, QWidget* anchor) {
  // The anchor arrives null when its button has already been deleted, for example by a rebuild of
  // the page.
  if (!s || !anchor) return;
  auto* menu = new QMenu(anchor);
  menu->setObjectName(QStringLiteral("shopMenu"));
  // Without this each opened menu would stay alive as a child of the button until the button
  // itself goes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The padding adds nothing above or below, so the rule asks for a content height of 48 - 8 =
  // 40px.
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 20px; }").arg(kMenuItemHeight - 8));
  const QString current = textOf(member(App::I().shop(), "uuid"));
  for (const Json& shop : App::I().shops()) {
    const QString uuid = textOf(member(shop, "uuid"));
    QAction* a = menu->addAction(textOf(member(shop, "name")));
    a->setData(uuid);
    // Shops are compared by uuid, since two may share a name. A disabled action does not trigger,
    // so the current shop cannot be switched to itself.
    a->setEnabled(uuid != current);
    QObject::connect(a, &QAction::triggered, s, [s, uuid] {
      if (s) s->_switchShop(uuid);
    });
  }
  // popup() returns at once, which is why the menu lives on the heap. The point is the button's
  // lower left corner in screen coordinates.
  menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// The other shops of the owner, the current one shown but not choosable.
QWidget* otherShopButton(SettingsScreen* screen) {
  QPointer<SettingsScreen> s(screen);
  // The click handler is made before the button exists, so it captures a shared holder that is
  // filled right after construction. The QPointer inside does not own the button, so there is no
  // ownership cycle.
  auto anchor = std::make_shared<QPointer<QWidget>>();
  auto* button = new Button(txt("Другой магазин"), Button::Kind::Text, [s, anchor] { openShopMenu(s, *anchor); });
  *anchor = button;
  button->setObjectName(QStringLiteral("otherShop"));
  button->setIcon(kOtherShop, 20);
  button->setToolTip(kit::plainTip(txt("Другой магазин")));
  return button;
}

}  // namespace

QWidget* account(SettingsScreen* screen) {
  App& app = App::I();
  const bool staff = app.isStaff();
  QPointer<SettingsScreen> s(screen);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* head = new QHBoxLayout;
  head->setSpacing(14);
  head->addWidget(new IconCircle(staff ? st::icon::kUser : kOwner, 52, 26, false, 0));
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  auto* shopName = new Label(textOf(member(app.shop(), "name")), 18, 800, Tone::Strong);
  shopName->setObjectName(QStringLiteral("shopName"));
  who->addWidget(shopName);
  // Staff is tested first, then co-owner; owner is what remains.
  const QString role = staff ? txt("сотрудник") : app.isCoowner() ? txt("совладелец") : txt("владелец");
  auto* actor = new Label(app.actorName() + QStringLiteral(" · ") + role, 14, 400, Tone::Secondary);
  actor->setObjectName(QStringLiteral("actorLine"));
  who->addWidget(actor);
  head->addLayout(who, 1);
  // With a single shop the menu would have nothing to choose, so the button needs at least two,
  // and staff do not get it.
  if (!staff && app.shops().size() > 1) head->addWidget(otherShopButton(screen), 0, Qt::AlignVCenter);
  col->addLayout(head);
  col->addSpacing(14);

  auto* syncRow = new QHBoxLayout;
  syncRow->setSpacing(8);
  const bool offline = app.syncState() == QLatin1String("offline");
  // A damaged shop file, or a check of it that keeps failing, holds every
  // exchange back: the row says so beside the time of the last real one.
  const QString held = sync_hold::line();
  // A hold outranks being offline: with both, the error icon shows. The colour below tests in the
  // same order, so icon and colour agree.
  auto* icon = new Glyph(!held.isEmpty() ? st::icon::kError : offline ? st::icon::kOffline : st::icon::kAllSent, 20);
  icon->setObjectName(QStringLiteral("syncIcon"));
  icon->setColor(st::c(!held.isEmpty() ? st::kDanger : offline ? st::kAmber : st::kSuccess));
  syncRow->addWidget(icon);
  QStringList parts;
  if (const auto& at = app.lastSyncAt()) {
    parts << i18n::t(QStringLiteral("Обмен с сервером: {t}"), Json{{"t", util::timeStr(at->toLocalTime())}});
  } else {
    parts << txt("Ещё не синхронизировано");
  }
  if (!held.isEmpty()) parts << held;
  const std::shared_ptr<Store>& store = app.store();
  // The count is asked of an open store only, and zero adds no text. With a past exchange, a hold
  // and 3 waiting items the line has three parts, joined by dots.
  if (store && !store->isClosed()) {
    if (const qint64 n = store->pendingCount(); n > 0)
      parts << i18n::t(QStringLiteral("ждут отправки: {n}"), Json{{"n", n}});
  }
  auto* syncText = new Label(parts.join(QStringLiteral(" · ")), 14, 400, Tone::Secondary);
  syncText->setObjectName(QStringLiteral("syncLine"));
  syncText->setWrap(true);
  syncRow->addWidget(syncText, 1);
  col->addLayout(syncRow);
  col->addSpacing(12);

  auto* buttons = new QWidget;
  auto* wrap = new Wrap(10, 10, buttons);
  // Needs nothing from the screen, so it captures nothing, unlike the two buttons after it.
  auto* sync = new Button(txt("Обменяться сейчас"), Button::Kind::Outlined, [] { syncNow(); });
  sync->setObjectName(QStringLiteral("syncNow"));
  sync->setIcon(st::icon::kSyncing, 20);
  wrap->addWidget(sync);
  auto* cashier = new Button(txt("Сменить кассира"), Button::Kind::Outlined, [s] {
    if (s) signin::switchUser(s);
  });
  cashier->setObjectName(QStringLiteral("changeCashier"));
  cashier->setIcon(st::icon::kSwitchUser, 20);
  wrap->addWidget(cashier);
  auto* out = new Button(i18n::in("sign out", "Выйти"), Button::Kind::Outlined, [s] {
    if (s) s->_signOut();
  });
  out->setObjectName(QStringLiteral("signOut"));
  out->setIcon(kSignOut, 20);
  out->setTextTone(st::c(st::kDanger));
  wrap->addWidget(out);
  col->addWidget(buttons);
  return section("account", txt("МАГАЗИН И ВХОД"), body);
}

}  // namespace settings_sections
