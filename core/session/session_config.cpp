// The read-only view over the shop configuration and the appearance choices
// that mix shop settings with device preferences.
#include "core/base/i18n.h"
#include "core/look/palette.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <algorithm>

namespace {

// Applied when reading, not when storing: a saved 2.0 stays 2.0 in the preferences and is read as
// 1.4.
constexpr double kFontScaleMin = 0.85;
constexpr double kFontScaleMax = 1.4;

struct PermDefault {
  const char* name;
  bool on;
};
// Used by can() when the configuration holds no boolean for a permission. A name missing from this
// table is allowed, so a permission that should start switched off needs an entry here.
constexpr PermDefault kStaffDefaults[] = {
    {"canDelete", true},      {"canEditPrices", true}, {"canGiveDiscount", true}, {"canCancelOrders", true},
    {"canManageStock", true}, {"canSendSms", true},    {"canSeeFinance", false},  {"canCloseShift", true},
};

QString trimmedText(const Json& v) { return textOf(v).trimmed(); }

}  // namespace

// Gives an empty object for anything that is not one, so the getters below return an object even
// before a configuration arrives.
Json App::_map(const Json& v) { return v.is_object() ? v : Json::object(); }

Json App::shop() const { return _map(member(cfg_, "shop")); }
// Callers treat any value below 1 as "no shop".
qint64 App::shopId() const { return util::toI(member(member(cfg_, "shop"), "id")); }
Json App::settings() const { return _map(member(cfg_, "settings")); }
Json App::merchant() const { return _map(member(cfg_, "merchant")); }
Json App::features() const { return _map(member(cfg_, "features")); }

std::vector<Json> App::shops() const {
  std::vector<Json> out;
  const Json& list = member(cfg_, "shops");
  if (!list.is_array()) return out;
  for (const auto& s : list)
    if (s.is_object()) out.push_back(s);
  return out;
}

// The custom symbol wins. Both are trimmed, so a custom symbol made only of spaces falls back to
// the standard one.
QString App::currency() const {
  const Json& s = member(cfg_, "shop");
  const QString custom = trimmedText(member(s, "currency_symbol_custom"));
  return custom.isEmpty() ? trimmedText(member(s, "currency_symbol")) : custom;
}

QString App::m(double amount) const { return util::money(amount, currency()); }

// On unless the server says false outright: a missing flag, or one that is not a boolean such as
// 0, counts as on.
bool App::featureOn(const QString& name) const {
  const Json& f = member(member(cfg_, "features"), name.toStdString());
  return !(f.is_boolean() && !f.get<bool>());
}

// The shop's flag works the other way round from featureOn: it must be true outright. With
// shifts_enabled missing the result is false, whatever the feature flag says.
bool App::shiftsEnabled() const {
  const Json& on = member(member(cfg_, "shop"), "shifts_enabled");
  return on.is_boolean() && on.get<bool>() && featureOn(QStringLiteral("shifts"));
}

// app_prefs may arrive as an object or as JSON text. Text that does not parse ends up as null, and
// then each preference reads as true. From {"discount":false}, "discount" gives false and other
// names give true.
bool App::pref(const QString& name) const {
  Json prefs = member(member(cfg_, "shop"), "app_prefs");
  if (prefs.is_string()) {
    const std::string text = prefs.get<std::string>();
    if (text.empty()) return true;
    prefs = parseJson(text).value_or(Json());
  }
  const Json& v = member(prefs, name.toStdString());
  return v.is_boolean() ? v.get<bool>() : true;
}

std::optional<Season> App::season() const { return Season::current(settings()); }

QString App::role() const { return textOf(member(cfg_, "role")); }
bool App::isStaff() const { return role() == QLatin1String("staff"); }

// Tied to the staff role: for other roles the result is none even if the configuration holds an
// employee_uuid.
std::optional<QString> App::employeeUuid() const {
  if (!isStaff()) return std::nullopt;
  const Json& v = member(cfg_, "employee_uuid");
  if (v.is_null()) return std::nullopt;
  return textOf(v);
}

bool App::canSeeOthers() const {
  if (!isStaff()) return true;
  const Json& v = member(cfg_, "employee_can_see_others");
  return !(v.is_boolean() && !v.get<bool>());
}

bool App::isCoowner() const {
  const Json& v = member(cfg_, "coowner");
  return v.is_boolean() && v.get<bool>();
}

// The server's flag goes before the table, and the table before the general yes. For staff without
// a flag, canSeeFinance is false; with a flag of true it is true.
bool App::can(const QString& permission) const {
  if (!isStaff()) return true;
  const Json& flag = member(member(cfg_, "employee_perms"), permission.toStdString());
  if (flag.is_boolean()) return flag.get<bool>();
  for (const auto& d : kStaffDefaults)
    if (permission == QLatin1String(d.name)) return d.on;
  return true;
}

// The shop's preference binds everybody: an owner passes can() but still gets false when the shop
// has discounts off.
bool App::canDiscount() const { return pref(QStringLiteral("discount")) && can(QStringLiteral("canGiveDiscount")); }

// For staff the employee record in the open store comes first, so a name changed there shows
// without a new bootstrap. Next come staff_name and then the merchant's phone, which also serve
// while the store is closed.
QString App::actorName() const {
  if (!isStaff()) {
    const QString name = trimmedText(member(member(cfg_, "merchant"), "name"));
    return name.isEmpty() ? i18n::t(QStringLiteral("Владелец")) : name;
  }
  if (store_ && !store_->isClosed()) {
    if (auto uuid = employeeUuid()) {
      if (Rec e = store_->get(QStringLiteral("employees"), *uuid)) {
        const QString name = trimmedText(member(*e, "name"));
        if (!name.isEmpty()) return name;
      }
    }
  }
  const Json& staff = member(cfg_, "staff_name");
  if (!staff.is_null()) return textOf(staff);
  const Json& phone = member(member(cfg_, "merchant"), "phone");
  return phone.is_null() ? QString() : textOf(phone);
}

QString App::themeMode() const { return Prefs::getText(QStringLiteral("mode")).value_or(QStringLiteral("light")); }

void App::setThemeMode(const QString& mode) {
  Prefs::set(QStringLiteral("mode"), mode);
  notify();
}

double App::fontScale() const {
  const double v = Prefs::getNum(QStringLiteral("fontScale")).value_or(1.0);
  return std::clamp(v, kFontScaleMin, kFontScaleMax);
}

void App::setFontScale(double value) {
  Prefs::set(QStringLiteral("fontScale"), value);
  notify();
}

void App::setLang(const QString& code) {
  // Set before notify, so that screens rebuilding on the signal already read the new language.
  I18n::setLang(code);
  Prefs::set(QStringLiteral("lang"), code);
  notify();
}

// Shop 7 reads "accent:7" first, then the plain "accent" saved while no shop was known. An empty
// text under the shop's key is still returned and hides the plain one.
std::optional<QString> App::ownAccent() const {
  if (auto own = Prefs::getText(QStringLiteral("accent:") + QString::number(shopId()))) return own;
  return Prefs::getText(QStringLiteral("accent"));
}

QString App::accentId() const {
  const auto own = ownAccent();
  if (own && !own->isEmpty()) return Accents::byId(*own).id;
  const QString shopAccent = textOf(member(member(cfg_, "shop"), "app_accent"));
  // The shop's accent is used only when the palette knows it; otherwise the first accent of the
  // list applies.
  if (Accents::known(shopAccent)) return Accents::byId(shopAccent).id;
  return Accents::all().front().id;
}

QString App::shownAccentId() const {
  if (auto seasonal = Season::accentNow(settings())) return *seasonal;
  return accentId();
}

void App::setAccent(const std::optional<QString>& id) {
  const Json s = settings();
  // shownAccentId puts a seasonal accent ahead of the stored choice, so a choice made while one is
  // showing is also reported to Season.
  if (Season::accentNow(s)) Season::keepOwnAccent(s);
  const QString key = shopId() < 1 ? QStringLiteral("accent") : QStringLiteral("accent:") + QString::number(shopId());
  if (id && !id->isEmpty()) {
    Prefs::set(key, *id);
  } else {
    // An empty text would still count as a choice of our own; without the
    // key (and the choice made before any shop was known) the shop's accent shows.
    Prefs::set(key, nullptr);
    Prefs::set(QStringLiteral("accent"), nullptr);
  }
  notify();
}

void App::setSeasonOn(bool on) {
  Season::setUserOn(on);
  // Without this the screens would learn of the switch only at a later season tick, up to ten
  // minutes away.
  notify();
}
