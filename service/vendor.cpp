/*
 * Keeps the vendor's state in SQLite and supplies the pieces the request handlers build on: the
 * first fill, stamps and records, failure counts, sign-in tokens and staff permissions. open
 * creates the tables, picks up the last stamp and sequence number, and seeds the state once.
 * issueToken stores the digest of a token, and session turns the same token back into a Session or
 * a refusal. lastStamp_ and seq_ live in memory beside the tables, so the methods rely on one
 * caller at a time, which Service provides with its state lock.
 */
#include "service/vendor.h"

#include "service/crypto.h"
#include "service/demo_seed.h"

#include <algorithm>
#include <chrono>

namespace svc {

namespace {

constexpr int64_t kTokenLifeMs = 30LL * 24 * 3600 * 1000;

// Run at each open. IF NOT EXISTS leaves existing tables as they are, so a column added here does
// not reach a state file made earlier. The partial index on stock_ops holds only rows with applied
// = 0 and stays small as finished ones pile up.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);
CREATE TABLE IF NOT EXISTS merchants(id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT NOT NULL UNIQUE,
  pass_hash TEXT, method TEXT NOT NULL DEFAULT 'otp', status TEXT NOT NULL DEFAULT 'active',
  gcfg INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS shops(id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, merchant INTEGER NOT NULL,
  shop TEXT NOT NULL, settings TEXT NOT NULL, features TEXT NOT NULL, offers TEXT NOT NULL,
  pin_hash TEXT, pin_at TEXT, bonuses TEXT, sms_balance INTEGER NOT NULL DEFAULT 0, cfg INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS staff(shop INTEGER NOT NULL, employee TEXT NOT NULL, phone TEXT NOT NULL,
  name TEXT NOT NULL, pin_hash TEXT, can_see_others INTEGER NOT NULL DEFAULT 1, perms TEXT NOT NULL DEFAULT '{}',
  PRIMARY KEY(shop, employee));
CREATE INDEX IF NOT EXISTS staff_phone ON staff(phone);
CREATE TABLE IF NOT EXISTS records(shop INTEGER NOT NULL, c TEXT NOT NULL, uuid TEXT NOT NULL, j TEXT NOT NULL,
  seq INTEGER NOT NULL, stamp INTEGER NOT NULL, PRIMARY KEY(shop, c, uuid));
CREATE INDEX IF NOT EXISTS records_seq ON records(shop, seq);
CREATE TABLE IF NOT EXISTS stock_ops(shop INTEGER NOT NULL, uuid TEXT NOT NULL, product TEXT NOT NULL,
  j TEXT NOT NULL, applied INTEGER NOT NULL, PRIMARY KEY(shop, uuid));
CREATE INDEX IF NOT EXISTS stock_ops_waiting ON stock_ops(shop, product) WHERE applied = 0;
CREATE TABLE IF NOT EXISTS promos(shop INTEGER NOT NULL, code TEXT NOT NULL, j TEXT NOT NULL, PRIMARY KEY(shop, code));
CREATE TABLE IF NOT EXISTS promo_uses(shop INTEGER NOT NULL, order_id TEXT NOT NULL, code TEXT NOT NULL,
  discount REAL NOT NULL, at TEXT NOT NULL, PRIMARY KEY(shop, order_id, code));
CREATE TABLE IF NOT EXISTS photos(shop INTEGER NOT NULL, id TEXT NOT NULL, PRIMARY KEY(shop, id));
CREATE TABLE IF NOT EXISTS sms(id INTEGER PRIMARY KEY, shop INTEGER NOT NULL, phone TEXT NOT NULL, text TEXT NOT NULL,
  client_name TEXT NOT NULL, at TEXT NOT NULL, stamp INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(hash TEXT PRIMARY KEY, phone TEXT NOT NULL, merchant INTEGER NOT NULL,
  shop INTEGER NOT NULL, staff INTEGER NOT NULL, employee TEXT NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS codes(phone TEXT PRIMARY KEY, hash TEXT NOT NULL, expires INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS code_sends(phone TEXT NOT NULL, at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS failures(k TEXT NOT NULL, at INTEGER NOT NULL);
)sql";

}  // namespace

// Puts "ok" first and copies the body's fields after it, so {"n":1} becomes {"ok":true,"n":1}; a
// body's own "ok" is skipped and cannot overwrite the true. The body must be an object or null,
// because key() throws on array elements.
Reply Reply::ok(Json body) {
  Json out = Json::object();
  out["ok"] = true;
  for (auto it = body.begin(); it != body.end(); ++it)
    if (it.key() != "ok") out[it.key()] = it.value();
  return Reply{200, std::move(out)};
}

Reply Reply::fail(int status, const std::string& code) { return Reply{status, Json{{"ok", false}, {"code", code}}}; }

Vendor::Vendor(VendorOptions options) : opt_(std::move(options)) {}

// The shift is added here, so token lives, failure windows and stamps all move when a test shifts
// the clock.
int64_t Vendor::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + clockShiftMs_.load();
}

bool Vendor::open(std::string* error) {
  if (!db_.open(opt_.dataPath, error)) return false;
  db_.exec("PRAGMA journal_mode=WAL");
  db_.exec("PRAGMA synchronous=NORMAL");
  db_.exec(kSchema);
  if (db_.failed()) {
    if (error) *error = db_.takeError();
    return false;
  }
  {
    Stmt q(db_, "SELECT v FROM meta WHERE k='stamp'");
    // The leading 0 lets stoll read an empty text as 0 and does not change a number: "01700" is
    // 1700. Picking up the stored stamp keeps stamps rising over a restart, even if the clock was
    // set back.
    if (q.step()) lastStamp_ = std::stoll("0" + q.text(0));
  }
  {
    Stmt q(db_, "SELECT COALESCE(MAX(seq), 0) FROM records");
    if (q.step()) seq_ = q.i64(0);
  }
  Stmt seeded(db_, "SELECT v FROM meta WHERE k='seeded'");
  if (!seeded.step()) {
    // The seed and its 'seeded' mark are committed together. If a row fails, both are rolled back,
    // and the next start tries again instead of running on half a shop.
    db_.exec("BEGIN");
    applySeed(opt_.seed ? *opt_.seed : demoSeed());
    Stmt(db_, "INSERT OR REPLACE INTO meta(k, v) VALUES('seeded', '1')").run();
    if (db_.failed()) {
      db_.exec("ROLLBACK");
      if (error) *error = "seed: " + db_.takeError();
      return false;
    }
    db_.exec("COMMIT");
  }
  if (db_.failed()) {
    if (error) *error = db_.takeError();
    return false;
  }
  return true;
}

// ---- seed -------------------------------------------------------------------

void Vendor::applySeed(const Json& seed) {
  for (const Json& m : member(seed, "merchants")) {
    if (!m.is_object()) continue;
    const std::string password = textOf(member(m, "password"));
    Stmt q(db_, "INSERT INTO merchants(id, name, phone, pass_hash, method, status) VALUES(?, ?, ?, ?, ?, ?)");
    // Phones are stored as "+" and digits, so "992 90-000" becomes "+99290000"; merchantOfPhone
    // compares the exact text. Id and phone must both be unique.
    q.bind(1, toI(member(m, "id"))).bind(2, textOf(member(m, "name"))).bind(3, "+" + digitsOf(textOf(member(m, "phone"))));
    if (password.empty())
      q.bindNull(4);
    else
      q.bind(4, crypto::hashSecret(password, opt_.hashIterations));
    const std::string method = textOf(member(m, "method"));
    const std::string status = textOf(member(m, "status"));
    q.bind(5, method.empty() ? "otp" : method).bind(6, status.empty() ? "active" : status);
    q.run();
  }
  for (const Json& s : member(seed, "shops"))
    if (s.is_object()) seedShop(s);
  if (member(seed, "release").is_object())
    Stmt(db_, "INSERT OR REPLACE INTO meta(k, v) VALUES('release', ?)").bind(1, dumpJson(seed["release"])).run();
}

void Vendor::seedShop(const Json& s) {
  const int64_t id = toI(member(s, "id"));
  const int64_t stamp = nextStamp();
  Json shop = member(s, "shop").is_object() ? member(s, "shop") : Json::object();
  Json offers = Json{{"settings_pin", true}, {"bonuses", true}, {"promos", true}};
  // Laid over the defaults key by key: {"promos": false} turns promos off and leaves the other two
  // on.
  if (member(s, "offers").is_object())
    for (auto it = s["offers"].begin(); it != s["offers"].end(); ++it) offers[it.key()] = it.value();
  Stmt q(db_,
         "INSERT INTO shops(id, uuid, merchant, shop, settings, features, offers, pin_hash, pin_at, bonuses, sms_balance)"
         " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, id).bind(2, textOf(member(s, "uuid"))).bind(3, toI(member(s, "merchant"))).bind(4, dumpJson(shop));
  q.bind(5, dumpJson(member(s, "settings").is_object() ? s["settings"] : Json::object()));
  q.bind(6, dumpJson(member(s, "features").is_object() ? s["features"] : Json::object()));
  q.bind(7, dumpJson(offers));
  const std::string pin = textOf(member(s, "settings_pin"));
  if (pin.empty()) {
    q.bindNull(8).bindNull(9);
  } else {
    q.bind(8, crypto::hashSecret(pin, opt_.hashIterations)).bind(9, isoMs(stamp));
  }
  if (member(s, "bonuses").is_array())
    q.bind(10, dumpJson(s["bonuses"]));
  else
    q.bind(10, "[]");
  q.bind(11, toI(member(s, "sms_balance")));
  q.run();

  for (const Json& e : member(s, "staff")) {
    if (!e.is_object()) continue;
    Stmt st(db_,
            "INSERT INTO staff(shop, employee, phone, name, pin_hash, can_see_others, perms) VALUES(?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, id).bind(2, textOf(member(e, "employee_uuid"))).bind(3, "+" + digitsOf(textOf(member(e, "phone"))));
    st.bind(4, textOf(member(e, "name")));
    const std::string epin = textOf(member(e, "pin"));
    if (epin.empty())
      st.bindNull(5);
    else
      st.bind(5, crypto::hashSecret(epin, opt_.hashIterations));
    st.bind(6, member(e, "can_see_others").is_boolean() && !e["can_see_others"].get<bool>() ? 0 : 1);
    st.bind(7, dumpJson(member(e, "perms").is_object() ? e["perms"] : Json::object()));
    st.run();
  }
  for (const Json& p : member(s, "promos")) {
    if (!p.is_object() || textOf(member(p, "code")).empty()) continue;
    Stmt(db_, "INSERT OR REPLACE INTO promos(shop, code, j) VALUES(?, ?, ?)")
        .bind(1, id)
        .bind(2, textOf(p["code"]))
        .bind(3, dumpJson(p))
        .run();
  }
  const std::string at = isoMs(stamp);
  const Json& records = member(s, "records");
  if (records.is_object()) {
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (!it.value().is_array()) continue;
      for (Json rec : it.value()) {
        // rec is a copy, so the defaults filled in below leave the seed as it was. A record
        // without a uuid has no key and is skipped. The shop's records share one stamp, and seq
        // tells them apart.
        if (!rec.is_object() || textOf(member(rec, "uuid")).empty()) continue;
        if (!rec.contains("createdAt")) rec["createdAt"] = at;
        if (!rec.contains("updatedAt")) rec["updatedAt"] = at;
        if (!rec.contains("deleted")) rec["deleted"] = false;
        writeRecord(id, it.key(), textOf(rec["uuid"]), rec, stamp);
        if (it.key() != "products") continue;
        auto addPhoto = [&](const Json& v) {
          if (v.is_string() && !v.get<std::string>().empty())
            Stmt(db_, "INSERT OR IGNORE INTO photos(shop, id) VALUES(?, ?)").bind(1, id).bind(2, v.get<std::string>()).run();
        };
        addPhoto(member(rec, "photo"));
        for (const Json& ph : member(rec, "photos")) addPhoto(ph);
        for (const Json& v : member(rec, "variations")) addPhoto(member(v, "photo"));
      }
    }
  }
}

// ---- stamps and records ---------------------------------------------------

int64_t Vendor::nextStamp() {
  // Every change and every reported server time gets its own, later stamp, so
  // a till that pulls "since" a server time can never miss a change that
  // landed in the same millisecond.
  lastStamp_ = std::max(nowMs(), lastStamp_ + 1);
  // With a last stamp of 1000, a clock at 1000 or 900 gives 1001 and a clock at 5000 gives 5000.
  // The value is stored each time so that open can go on from it.
  Stmt(db_, "INSERT OR REPLACE INTO meta(k, v) VALUES('stamp', ?)").bind(1, std::to_string(lastStamp_)).run();
  return lastStamp_;
}

// The count lives in memory and is not taken back by a rollback, so numbers may be left out but
// not given twice in one run.
int64_t Vendor::nextSeq() { return ++seq_; }

// Replaces the whole row and gives it a new seq, so a changed record moves behind all earlier
// writes in seq order.
void Vendor::writeRecord(int64_t shop, const std::string& c, const std::string& uuid, const Json& rec, int64_t stamp) {
  Stmt(db_, "INSERT OR REPLACE INTO records(shop, c, uuid, j, seq, stamp) VALUES(?, ?, ?, ?, ?, ?)")
      .bind(1, shop)
      .bind(2, c)
      .bind(3, uuid)
      .bind(4, dumpJson(rec))
      .bind(5, nextSeq())
      .bind(6, stamp)
      .run();
}

std::optional<Json> Vendor::readRecord(int64_t shop, const std::string& c, const std::string& uuid) {
  Stmt q(db_, "SELECT j FROM records WHERE shop=? AND c=? AND uuid=?");
  q.bind(1, shop).bind(2, c).bind(3, uuid);
  if (!q.step()) return std::nullopt;
  auto rec = parseJson(q.text(0));
  if (!rec || !rec->is_object()) return std::nullopt;
  return rec;
}

// ---- rate limits --------------------------------------------------------------

int Vendor::failures(const std::string& key, int64_t windowMs) {
  Stmt q(db_, "SELECT COUNT(*) FROM failures WHERE k=? AND at>?");
  // Counts failures younger than the window: at exactly windowMs old, one no longer counts.
  q.bind(1, key).bind(2, nowMs() - windowMs);
  q.step();
  return static_cast<int>(q.i64(0));
}

void Vendor::addFailure(const std::string& key) {
  Stmt(db_, "INSERT INTO failures(k, at) VALUES(?, ?)").bind(1, key).bind(2, nowMs()).run();
}

void Vendor::clearFailures(const std::string& key) { Stmt(db_, "DELETE FROM failures WHERE k=?").bind(1, key).run(); }

int64_t Vendor::retryAfterSec(const std::string& key, int64_t windowMs, int limit) {
  // The wait lasts until the oldest failure that still counts leaves the window.
  Stmt q(db_, "SELECT at FROM failures WHERE k=? AND at>? ORDER BY at DESC LIMIT 1 OFFSET ?");
  // Skipping limit - 1 rows from the newest finds the failure whose leaving brings the count below
  // the limit. With fewer rows there is nothing to wait for, hence 0.
  q.bind(1, key).bind(2, nowMs() - windowMs).bind(3, limit - 1);
  if (!q.step()) return 0;
  const int64_t left = q.i64(0) + windowMs - nowMs();
  // Rounds up to whole seconds, at least 1: 1500 ms left gives 2499 / 1000 = 2.
  return std::max<int64_t>(1, (left + 999) / 1000);
}

// ---- sessions ---------------------------------------------------------------

std::string Vendor::issueToken(const std::string& phone, int64_t merchant, int64_t shop, bool staff,
                               const std::string& employee) {
  // The plain token leaves only as the return value; session hashes what the client sends and
  // looks for the same digest. A merchant of 0 may be stored and is turned away by session.
  const std::string token = crypto::randomHex(32);
  // Only the digest is kept: a copy of the state file gives nobody a session.
  Stmt(db_, "INSERT INTO tokens(hash, phone, merchant, shop, staff, employee, expires) VALUES(?, ?, ?, ?, ?, ?, ?)")
      .bind(1, crypto::sha256Hex(token))
      .bind(2, phone)
      .bind(3, merchant)
      .bind(4, shop)
      .bind(5, staff ? 1 : 0)
      .bind(6, employee)
      .bind(7, nowMs() + kTokenLifeMs)
      .run();
  return token;
}

// Returns the session or the refusal to send. Checks run from the token to the account to the
// employee, and the first that fails decides the reply.
std::variant<Session, Reply> Vendor::session(const std::string& authorization) {
  static const std::string kBearer = "Bearer ";
  if (authorization.rfind(kBearer, 0) != 0 || authorization.size() == kBearer.size())
    return Reply::fail(401, "unauthorized");
  Session s;
  s.tokenHash = crypto::sha256Hex(authorization.substr(kBearer.size()));
  Stmt q(db_, "SELECT phone, merchant, shop, staff, employee, expires FROM tokens WHERE hash=?");
  q.bind(1, s.tokenHash);
  if (!q.step() || q.i64(5) <= nowMs()) return Reply::fail(401, "unauthorized");
  s.phone = q.text(0);
  s.merchant = q.i64(1);
  s.shop = q.i64(2);
  s.staff = q.i64(3) != 0;
  s.employeeUuid = q.text(4);
  if (s.merchant == 0) return Reply::fail(401, "no_merchant");  // a verified number that owns no account
  Stmt m(db_, "SELECT status FROM merchants WHERE id=?");
  m.bind(1, s.merchant);
  if (!m.step() || m.text(0) == "gone") return Reply::fail(401, "account_gone");
  if (m.text(0) == "blocked") return Reply::fail(401, "unauthorized");
  if (s.staff) {
    // An employee removed from the shop loses it at once, whatever the token says.
    Stmt st(db_, "SELECT 1 FROM staff WHERE shop=? AND employee=?");
    st.bind(1, s.shop).bind(2, s.employeeUuid);
    // Two things can end a staff session: the staff row is gone, or the employee's record is
    // marked deleted. A missing record is no reason to refuse, since only a found one is checked.
    auto rec = readRecord(s.shop, "employees", s.employeeUuid);
    if (!st.step() || (rec && member(*rec, "deleted") == true)) return Reply::fail(409, "no_shop");
  }
  return s;
}

std::optional<int64_t> Vendor::merchantOfPhone(const std::string& phone) {
  Stmt q(db_, "SELECT id FROM merchants WHERE phone=?");
  q.bind(1, phone);
  if (!q.step()) return std::nullopt;
  return q.i64(0);
}

bool Vendor::offers(int64_t shop, const std::string& what) {
  Stmt q(db_, "SELECT offers FROM shops WHERE id=?");
  q.bind(1, shop);
  if (!q.step()) return false;
  auto o = parseJson(q.text(0));
  // Only a stored false switches a feature off; any other value counts as offered. An unknown shop
  // offers nothing.
  return o && member(*o, what) != false;
}

// An owner may do everything. For staff a stored boolean decides; without one, "canSeeFinance" is
// refused and other permissions are granted. An employee without a staff row is refused.
bool Vendor::staffCan(const Session& s, const std::string& perm) {
  if (!s.staff) return true;
  Stmt q(db_, "SELECT perms FROM staff WHERE shop=? AND employee=?");
  q.bind(1, s.shop).bind(2, s.employeeUuid);
  if (!q.step()) return false;
  auto perms = parseJson(q.text(0));
  // Both branches yield a temporary Json, and the const reference keeps it alive to the end of the
  // method.
  const Json& v = perms ? member(*perms, perm) : Json();
  if (v.is_boolean()) return v.get<bool>();
  return perm != "canSeeFinance";  // the till's defaults: everything but finance
}

void Vendor::bumpCfg(int64_t shop) { Stmt(db_, "UPDATE shops SET cfg=cfg+1 WHERE id=?").bind(1, shop).run(); }

std::optional<SentCode> Vendor::lastCode(const std::string& phone) const {
  // Looks in memory, by the exact phone text, and not in the codes table, which holds a hash
  // instead of the code.
  auto it = sentCodes_.find(phone);
  if (it == sentCodes_.end()) return std::nullopt;
  return it->second;
}

// Built from the seed the options carry, or else the demo seed, and not from the tables, so
// changes made since the first fill do not show.
std::vector<std::string> Vendor::signInHints() const { return demoHints(opt_.seed ? *opt_.seed : demoSeed()); }

}  // namespace svc
