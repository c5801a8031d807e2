// The shop's account: configuration, shop switch, photos, settings PIN,
// loyalty rules, promo codes, SMS receipts, shop settings, release feed.
#include "service/crypto.h"
#include "service/png.h"
#include "service/vendor.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <regex>

namespace svc {

namespace {

// Serves a signed-in till its shop's account data, and the web site its release feed and
// installer. The shop comes from the Session, and optional features are gated by offers before
// anything is read or written; changes to configuration, rules and codes are further limited to
// owners. Settings, rules and promo codes are kept as JSON text in SQLite columns, so a save
// checks its input first and then writes the whole text back. The feed and the installer both
// derive their answer from one stored release, which is what keeps the name, size and digest in
// step with the download.
constexpr int64_t kPinWindowMs = 15 * 60 * 1000;
constexpr int kPinFailures = 5;
constexpr int64_t kDayMs = 24LL * 3600 * 1000;
constexpr int kSmsPerPhonePerDay = 3;
// A list of exactly 500 rules is still accepted.
constexpr size_t kMaxRules = 500;

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// An empty string passes too, so a caller that needs at least one digit must check for that
// itself.
bool allDigits(const std::string& s) { return std::all_of(s.begin(), s.end(), ::isdigit); }

// The feed puts this name in its address and installer compares requests with it exactly, so both
// must keep using this one function.
std::string installerName(const Json& release) { return "TarvellPOS-Setup-" + textOf(member(release, "version")) + ".exe"; }

std::string installerBytes(const Json& release) {
  // The clamp keeps the file between 1 KiB and 64 MiB: a size_kb of 0 gives 1024 bytes, and 3
  // gives 3072.
  const int64_t kb = std::clamp<int64_t>(toI(member(release, "size_kb")), 1, 64 * 1024);
  // Seeding from the version makes the bytes repeatable within a run of the program, so the digest
  // in the feed matches a file generated later for the download. A random seed would break that
  // match.
  std::mt19937 gen(static_cast<uint32_t>(std::hash<std::string>{}(textOf(member(release, "version")))));
  std::string out = "MZ";  // looks like a Windows program to a curious eye; never run
  out.resize(static_cast<size_t>(kb) * 1024);
  for (size_t i = 2; i < out.size(); ++i) out[i] = static_cast<char>(gen() & 0xff);
  return out;
}

const Json kIntroRu = Json::array({"Продавайте быстро,\nсчитайте точно.", "Каждый чек —\nв облаке и на кассе.",
                                   "Нет интернета?\nКасса продолжает работать."});

}  // namespace

// Builds the shop object tills see, from the row's own columns plus the stored JSON. The columns
// win: JSON of {"id": 9, "name": "A"} in row 3 comes out with id 3 and name "A". An unknown shop
// gives just an id of 0, which shopSave tests for.
Json Vendor::shopCfg(int64_t shop) {
  Stmt q(db_, "SELECT uuid, shop FROM shops WHERE id=?");
  q.bind(1, shop);
  if (!q.step()) return Json{{"id", 0}};
  Json out = Json{{"id", shop}, {"uuid", q.text(0)}};
  if (auto cfg = parseJson(q.text(1)); cfg && cfg->is_object())
    for (auto it = cfg->begin(); it != cfg->end(); ++it)
      if (it.key() != "id" && it.key() != "uuid") out[it.key()] = it.value();
  return out;
}

Reply Vendor::bootstrap(const Session& s, const std::string& lang) {
  Stmt m(db_, "SELECT id, name, phone FROM merchants WHERE id=?");
  m.bind(1, s.merchant);
  // A token can outlive its merchant row; the 401 then ends the session instead of returning an
  // empty account.
  if (!m.step()) return Reply::fail(401, "account_gone");
  const Json merchant = Json{{"id", m.i64(0)}, {"name", m.text(1)}, {"phone", m.text(2)}};
  Json out = Json::object();
  out["role"] = s.staff ? "staff" : "owner";
  out["coowner"] = false;
  out["owners"] = Json::array({merchant});
  out["merchant"] = merchant;
  out["shop"] = shopCfg(s.shop);
  Json shops = Json::array();
  {
    // Owners get every shop of the merchant, staff only the one their session is in. The name sits
    // inside the shop's JSON rather than in a column, so it is fetched through shopCfg.
    Stmt q(db_, "SELECT id, uuid FROM shops WHERE merchant=? ORDER BY id");
    q.bind(1, s.merchant);
    while (q.step())
      if (!s.staff || q.i64(0) == s.shop) shops.push_back(Json{{"uuid", q.text(1)}, {"name", textOf(member(shopCfg(q.i64(0)), "name"))}});
  }
  out["shops"] = std::move(shops);
  Stmt st(db_, "SELECT settings, features FROM shops WHERE id=?");
  st.bind(1, s.shop);
  const bool haveShop = st.step();
  // Absent or unreadable JSON becomes an empty object, so the till finds both keys in the reply
  // either way.
  out["settings"] = haveShop ? parseJson(st.text(0)).value_or(Json::object()) : Json::object();
  out["features"] = haveShop ? parseJson(st.text(1)).value_or(Json::object()) : Json::object();
  if (s.staff) {
    Stmt e(db_, "SELECT name, can_see_others, perms FROM staff WHERE shop=? AND employee=?");
    e.bind(1, s.shop).bind(2, s.employeeUuid);
    // If the staff row is gone, the employee keys are left out while the role still says "staff".
    if (e.step()) {
      out["employee_uuid"] = s.employeeUuid;
      out["employee_can_see_others"] = e.i64(1) != 0;
      out["employee_perms"] = parseJson(e.text(2)).value_or(Json::object());
      out["staff_name"] = e.text(0);
    }
  }
  if (lang == "ru") out["intro"] = Json{{"lang", "ru"}, {"list", kIntroRu}};
  return Reply::ok(std::move(out));
}

Reply Vendor::switchShop(const Session& s, const Json& body) {
  if (s.staff) return Reply::fail(403, "owner_only");
  // Matching the merchant as well as the uuid makes another merchant's shop look the same as one
  // that does not exist.
  Stmt q(db_, "SELECT id FROM shops WHERE uuid=? AND merchant=?");
  q.bind(1, textOf(member(body, "shop_uuid"))).bind(2, s.merchant);
  if (!q.step()) return Reply::fail(404, "no_shop");
  const int64_t shop = q.i64(0);
  // The shop is stored on the token, so only this sign-in moves and the owner's other devices stay
  // where they are. The Session passed in still holds the old shop, which is why the reply uses
  // the local id.
  Stmt(db_, "UPDATE tokens SET shop=? WHERE hash=?").bind(1, shop).bind(2, s.tokenHash).run();
  return Reply::ok({{"shop", shopCfg(shop)}});
}

Reply Vendor::photo(const Session& s, const std::string& id) {
  // One hex digit followed by 7 to 39 hex digits or dashes allows ids of 8 to 40 characters, in
  // either case.
  static const std::regex kId("^[a-f0-9][a-f0-9-]{7,39}$", std::regex::icase);
  if (!std::regex_match(id, kId)) return Reply::fail(400, "bad_id");
  // The row only proves that the photo belongs to this shop; the image itself is produced from the
  // lower-cased id, so the case of the request does not change the picture.
  Stmt q(db_, "SELECT id FROM photos WHERE shop=? AND lower(id)=?");
  q.bind(1, s.shop).bind(2, lower(id));
  if (!q.step()) return Reply::fail(404, "not_found");
  return Reply::ok({{"data", crypto::base64(photoPng(lower(id)))}});
}

// ---- settings PIN -------------------------------------------------------------

Reply Vendor::settingsPin(const Session& s) {
  if (!offers(s.shop, "settings_pin")) return Reply::fail(404, "not_found");
  Stmt q(db_, "SELECT pin_hash, pin_at FROM shops WHERE id=?");
  q.bind(1, s.shop);
  q.step();
  // A NULL hash is how a shop without a PIN is stored; settingsPinSave clears the time along with
  // it.
  const bool set = !q.isNull(0);
  return Reply::ok({{"pin", set ? q.text(0) : ""}, {"set", set}, {"at", set ? q.text(1) : ""}});
}

Reply Vendor::settingsPinCheck(const Session& s, const Json& body) {
  if (!offers(s.shop, "settings_pin")) return Reply::fail(404, "not_found");
  // The key holds only the shop, so all tills and employees of a shop share one count of misses.
  const std::string key = "settings-pin:" + std::to_string(s.shop);
  if (failures(key, kPinWindowMs) >= kPinFailures) {
    Reply r = Reply::fail(429, "rate");
    r.body["wait"] = retryAfterSec(key, kPinWindowMs, kPinFailures);
    return r;
  }
  Stmt q(db_, "SELECT pin_hash FROM shops WHERE id=?");
  q.bind(1, s.shop);
  // A shop with no PIN matches nothing, and the try counts as a miss. A miss is still a 200 reply,
  // with match set to false.
  const bool match = q.step() && !q.isNull(0) && crypto::verifySecret(textOf(member(body, "pin")), q.text(0));
  if (match)
    clearFailures(key);
  else
    addFailure(key);
  return Reply::ok({{"match", match}});
}

Reply Vendor::settingsPinSave(const Session& s, const Json& body) {
  if (!offers(s.shop, "settings_pin")) return Reply::fail(404, "not_found");
  if (s.staff) return Reply::fail(403, "owner_only");
  const std::string pin = textOf(member(body, "pin"));
  // An empty PIN is valid input and means removal; anything else must be 4 to 8 digits.
  if (!pin.empty() && (pin.size() < 4 || pin.size() > 8 || !allDigits(pin))) return Reply::fail(400, "bad_pin");
  const std::string at = isoMs(nowMs());
  if (pin.empty()) {
    Stmt(db_, "UPDATE shops SET pin_hash=NULL, pin_at=NULL WHERE id=?").bind(1, s.shop).run();
  } else {
    Stmt(db_, "UPDATE shops SET pin_hash=?, pin_at=? WHERE id=?")
        .bind(1, crypto::hashSecret(pin, opt_.hashIterations))
        .bind(2, at)
        .bind(3, s.shop)
        .run();
  }
  // Old misses concerned the previous PIN, so they are dropped and a locked shop can use the new
  // one at once.
  clearFailures("settings-pin:" + std::to_string(s.shop));
  bumpCfg(s.shop);
  // The hash was made inside the bind above and not kept, so it is read back for the reply.
  Stmt q(db_, "SELECT pin_hash FROM shops WHERE id=?");
  q.bind(1, s.shop).step();
  return Reply::ok({{"pin", q.isNull(0) ? "" : q.text(0)}, {"at", pin.empty() ? "" : at}});
}

// ---- loyalty rules ------------------------------------------------------------

Reply Vendor::bonuses(const Session& s) {
  if (!offers(s.shop, "bonuses")) return Reply::fail(404, "not_found");
  Stmt q(db_, "SELECT bonuses FROM shops WHERE id=?");
  q.bind(1, s.shop).step();
  auto rules = parseJson(q.text(0));
  // Missing, unreadable or non-array text is answered as an empty list, so the caller can iterate
  // without checking.
  return Reply::ok({{"rules", rules && rules->is_array() ? *rules : Json::array()}});
}

Reply Vendor::bonusesSave(const Session& s, const Json& body) {
  if (!offers(s.shop, "bonuses")) return Reply::fail(404, "not_found");
  if (s.staff) return Reply::fail(403, "owner_only");
  const Json& rules = member(body, "rules");
  if (!rules.is_array() || rules.size() > kMaxRules) return Reply::fail(400, "bad_rules");
  // The whole list is checked before the write, so one bad rule leaves the stored rules untouched.
  // Only id and kind are checked; other fields are saved as sent. The is_string test must stay
  // first, since r["id"] relies on the key being there.
  for (const Json& r : rules)
    if (!r.is_object() || !member(r, "id").is_string() || textOf(r["id"]).empty() || !member(r, "kind").is_string())
      return Reply::fail(400, "bad_rules");
  Stmt(db_, "UPDATE shops SET bonuses=? WHERE id=?").bind(1, dumpJson(rules)).bind(2, s.shop).run();
  return Reply::ok();
}

// ---- promo codes --------------------------------------------------------------

Reply Vendor::promos(const Session& s) {
  if (!offers(s.shop, "promos")) return Reply::fail(404, "not_found");
  Json list = Json::array();
  Stmt q(db_, "SELECT j FROM promos WHERE shop=? ORDER BY code");
  q.bind(1, s.shop);
  // A row whose JSON cannot be parsed is skipped, so it does not spoil the rest of the list.
  while (q.step())
    if (auto p = parseJson(q.text(0))) list.push_back(std::move(*p));
  return Reply::ok({{"promos", std::move(list)}});
}

Reply Vendor::promosSave(const Session& s, const Json& body) {
  if (!offers(s.shop, "promos")) return Reply::fail(404, "not_found");
  if (s.staff) return Reply::fail(403, "owner_only");
  static const std::regex kCode("^[A-Z0-9]{3,32}$");
  static const std::regex kDate("^\\d{4}-\\d{2}-\\d{2}$");
  const std::string code = textOf(member(body, "code"));
  if (!member(body, "code").is_string() || !std::regex_match(code, kCode)) return Reply::fail(400, "bad_code");
  const std::string kind = textOf(member(body, "kind"));
  const Json& value = member(body, "value");
  // Any positive amount passes, while a percentage must lie above 0 and at most 100.
  if ((kind != "amount" && kind != "percent") || !value.is_number() || value.get<double>() <= 0 ||
      (kind == "percent" && value.get<double>() > 100))
    return Reply::fail(400, "bad_value");
  const std::string until = textOf(member(body, "valid_until"));
  // The pattern fixes the shape and parseIsoMs must accept the value as well; an empty date means
  // none was given.
  if (!until.empty() && (!std::regex_match(until, kDate) || !parseIsoMs(until))) return Reply::fail(400, "bad_date");
  const double minTotal = std::max(0.0, toD(member(body, "min_total")));
  const int64_t maxUses = std::max<int64_t>(0, toI(member(body, "max_uses")));

  // The use count is carried over from the stored code and never taken from the request, so
  // editing a code used 12 times keeps it at 12. A code without a stored row starts at 0.
  int64_t uses = 0;
  Stmt old(db_, "SELECT j FROM promos WHERE shop=? AND code=?");
  old.bind(1, s.shop).bind(2, code);
  if (old.step())
    if (auto p = parseJson(old.text(0))) uses = toI(member(*p, "uses"));
  Json promo = Json{{"code", code},
                    {"kind", kind},
                    {"value", value},
                    {"active", member(body, "active") != false},
                    {"validUntil", until}};
  // No limit is written as no "maxUses" at all: a 0 there would read as used up.
  if (maxUses > 0) promo["maxUses"] = maxUses;
  promo["uses"] = uses;
  promo["minTotal"] = minTotal;
  Stmt(db_, "INSERT OR REPLACE INTO promos(shop, code, j) VALUES(?, ?, ?)")
      .bind(1, s.shop)
      .bind(2, code)
      .bind(3, dumpJson(promo))
      .run();
  return Reply::ok({{"promo", promo}});
}

Reply Vendor::promosDelete(const Session& s, const Json& body) {
  if (!offers(s.shop, "promos")) return Reply::fail(404, "not_found");
  if (s.staff) return Reply::fail(403, "owner_only");
  Stmt(db_, "DELETE FROM promos WHERE shop=? AND code=?").bind(1, s.shop).bind(2, textOf(member(body, "code"))).run();
  return Reply::ok();
}

Reply Vendor::promosUse(const Session& s, const Json& body) {
  if (!offers(s.shop, "promos")) return Reply::fail(404, "not_found");
  // The use must name the session's own shop, so one reported after a shop switch is not counted
  // against a code of the same name elsewhere.
  if (toI(member(body, "shop")) != s.shop) return Reply::fail(400, "bad_shop");
  const std::string code = textOf(member(body, "code"));
  const std::string order = textOf(member(body, "order_id"));
  if (order.empty()) return Reply::fail(400, "bad_order");
  Stmt q(db_, "SELECT j FROM promos WHERE shop=? AND code=?");
  q.bind(1, s.shop).bind(2, code);
  if (!q.step()) return Reply::fail(404, "not_found");
  Json promo = parseJson(q.text(0)).value_or(Json::object());
  // One order counts once, however often its use is delivered again.
  Stmt(db_, "INSERT OR IGNORE INTO promo_uses(shop, order_id, code, discount, at) VALUES(?, ?, ?, ?, ?)")
      .bind(1, s.shop)
      .bind(2, order)
      .bind(3, code)
      .bind(4, toD(member(body, "discount")))
      .bind(5, isoMs(nowMs()))
      .run();
  // The change count belongs to the insert just run, so it must be read before another statement
  // writes. With 4 uses stored, a first delivery makes it 5; a repeat inserts nothing and answers
  // 5 again.
  if (db_.changes() > 0) {
    promo["uses"] = toI(member(promo, "uses")) + 1;
    Stmt(db_, "UPDATE promos SET j=? WHERE shop=? AND code=?").bind(1, dumpJson(promo)).bind(2, s.shop).bind(3, code).run();
  }
  return Reply::ok({{"uses", toI(member(promo, "uses"))}});
}

// ---- SMS receipts ---------------------------------------------------------------

Reply Vendor::smsSend(const Session& s, const Json& body) {
  if (!offers(s.shop, "sms") || !staffCan(s, "canSendSms")) return Reply::fail(403, "forbidden");
  const std::string phone = digitsOf(textOf(member(body, "phone")));
  if (phone.size() < 6 || phone.size() > 15) return Reply::fail(400, "bad_phone");
  const std::string text = textOf(member(body, "text"));
  // The limit is in bytes, so Cyrillic text in UTF-8, at two bytes a letter, reaches it at about
  // 1000 letters.
  if (text.empty() || text.size() > 2000) return Reply::fail(400, "bad_text");
  const int64_t now = nowMs();
  Stmt sent(db_, "SELECT COUNT(*) FROM sms WHERE shop=? AND phone=? AND stamp>?");
  // The day is the last 24 hours, not a calendar day, and is counted per shop and number: the
  // fourth message within it is refused.
  sent.bind(1, s.shop).bind(2, phone).bind(3, now - kDayMs).step();
  if (sent.i64(0) >= kSmsPerPhonePerDay) return Reply::fail(429, "sms_daily");
  Stmt bal(db_, "SELECT sms_balance FROM shops WHERE id=?");
  bal.bind(1, s.shop).step();
  if (bal.i64(0) <= 0) return Reply::fail(402, "no_balance");
  Stmt(db_, "INSERT INTO sms(shop, phone, text, client_name, at, stamp) VALUES(?, ?, ?, ?, ?, ?)")
      .bind(1, s.shop)
      .bind(2, phone)
      .bind(3, text)
      .bind(4, textOf(member(body, "client_name")))
      .bind(5, isoMs(now))
      .bind(6, now)
      .run();
  // The id is that of the latest insert on this connection, so it is taken before anything else
  // can insert.
  const int64_t id = db_.lastId();
  Stmt(db_, "UPDATE shops SET sms_balance=sms_balance-1 WHERE id=?").bind(1, s.shop).run();
  if (log) log("SMS receipt to +" + phone + " (" + std::to_string(text.size()) + " bytes)");
  // The row in bal was read before the update, so one is subtracted: a balance of 7 is reported as
  // 6.
  return Reply::ok({{"id", id}, {"balance", bal.i64(0) - 1}});
}

// ---- shop settings ----------------------------------------------------------------

Reply Vendor::shopSave(const Session& s, const Json& body) {
  if (s.staff) return Reply::fail(403, "owner_only");
  if (!body.is_object() || body.empty()) return Reply::fail(400, "bad_request");
  Json shop = shopCfg(s.shop);
  if (toI(member(shop, "id")) == 0) return Reply::fail(409, "no_shop");
  // The only key allowed is shifts_enabled. As the body is known not to be empty, passing this
  // loop also proves the key exists for the read below.
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (it.key() != "shifts_enabled" || !it.value().is_boolean()) return Reply::fail(400, "bad_field");
  }
  // The raw JSON is changed rather than the result of shopCfg, so the other stored fields survive
  // and the id and uuid added there are not written into it.
  Stmt q(db_, "SELECT shop FROM shops WHERE id=?");
  q.bind(1, s.shop).step();
  Json stored = parseJson(q.text(0)).value_or(Json::object());
  stored["shifts_enabled"] = body["shifts_enabled"];
  Stmt(db_, "UPDATE shops SET shop=? WHERE id=?").bind(1, dumpJson(stored)).bind(2, s.shop).run();
  bumpCfg(s.shop);
  return Reply::ok();
}

// ---- web site ---------------------------------------------------------------------

Reply Vendor::releaseFeed() {
  Stmt q(db_, "SELECT v FROM meta WHERE k='release'");
  if (!q.step()) return Reply::fail(404, "not_found");
  const Json release = parseJson(q.text(0)).value_or(Json::object());
  // The full file is generated for each feed request, because its size and digest are taken from
  // the real bytes.
  const std::string bytes = installerBytes(release);
  // "shape" bends the entry into the forms a till must cope with (tests only).
  const Json& shape = member(release, "shape");
  const std::string digest = textOf(member(shape, "digest"));
  const std::string size = textOf(member(shape, "size"));
  std::string sha = crypto::sha256Hex(bytes);
  // Hashing one extra byte gives a well-formed digest that does not fit the download.
  if (digest == "wrong") sha = crypto::sha256Hex(bytes + "x");
  if (digest == "upper") std::transform(sha.begin(), sha.end(), sha.begin(), [](unsigned char c) { return std::toupper(c); });
  const int64_t build = toI(member(release, "build"));
  Json entry = Json{{"version", textOf(member(release, "version"))},
                    {"build", member(shape, "build_as_text") == true ? Json(std::to_string(build)) : Json(build)},
                    {member(shape, "address_key") == "url" ? "url" : "setup",
                     opt_.siteBase + "/assets/downloads/" + installerName(release)},
                    {"size", static_cast<int64_t>(bytes.size()) + (size == "wrong" ? 1 : 0)}};
  if (digest != "none") entry["sha256"] = sha;
  entry["notes"] = member(release, "notes").is_object() ? release["notes"] : Json::object();
  // With windows set to false the entry itself becomes the body, without the "windows" wrapper.
  if (member(shape, "windows") == false) return Reply{200, std::move(entry)};
  return Reply{200, Json{{"windows", std::move(entry)}}};
}

void Vendor::setRelease(const Json& release) {
  // The release lives under a single key and is read again for each request, so a change shows at
  // the next call without a restart.
  if (release.is_object())
    Stmt(db_, "INSERT OR REPLACE INTO meta(k, v) VALUES('release', ?)").bind(1, dumpJson(release)).run();
  else
    Stmt(db_, "DELETE FROM meta WHERE k='release'").run();
}

std::optional<std::string> Vendor::installer(const std::string& name) {
  Stmt q(db_, "SELECT v FROM meta WHERE k='release'");
  if (!q.step()) return std::nullopt;
  const Json release = parseJson(q.text(0)).value_or(Json::object());
  // Only the current release can be fetched; once another version is set, the old file name yields
  // nothing.
  if (name != installerName(release)) return std::nullopt;
  return installerBytes(release);
}

}  // namespace svc
