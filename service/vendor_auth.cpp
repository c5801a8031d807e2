// Sign-in: phone code, owner password and staff PIN, each with its own limits.
#include "service/crypto.h"
#include "service/vendor.h"

namespace svc {

namespace {

// Turns a phone number and a secret into a bearer token, and removes tokens again at logout.
// Owners use a one-time code, requested first and verified second, or a password; staff use a PIN
// that is tried shop by shop until one matches. Each sign-in call builds its key with phoneOf, so
// table lookups and limits use the same form of the number. Code limits live in the codes and
// code_sends tables, while password and PIN misses are counted through failures, addFailure and
// clearFailures.
constexpr int64_t kCodeLifeMs = 5 * 60 * 1000;
constexpr int kCodeAttempts = 5;
constexpr int64_t kCodeResendMs = 60 * 1000;
constexpr int64_t kCodeWindowMs = 60 * 60 * 1000;
constexpr int kCodesPerWindow = 5;
constexpr int64_t kLoginWindowMs = 15 * 60 * 1000;
constexpr int kLoginFailures = 5;

// A number is usable when it has between 6 and 15 digits of its own.
std::optional<std::string> phoneOf(const Json& body) {
  const std::string digits = digitsOf(textOf(member(body, "phone")));
  if (digits.size() < 6 || digits.size() > 15) return std::nullopt;
  // The dial code goes into the key but does not count towards the length limits checked above.
  return phoneKey(textOf(member(body, "dial_code")), digits);
}

Reply rate(int64_t retryAfter) {
  Reply r = Reply::fail(429, "rate");
  r.body["retry_after"] = retryAfter;
  return r;
}

// Hashing the phone together with the code gives two numbers that drew the same four digits
// different digests.
std::string codeDigest(const std::string& phone, const std::string& code) { return crypto::sha256Hex(phone + ":" + code); }

}  // namespace

// Merchants are looked up before staff, so a number that is both is offered the owner's sign-in
// method.
Reply Vendor::authMethod(const Json& body) {
  auto phone = phoneOf(body);
  if (!phone) return Reply::fail(400, "bad_phone");
  Stmt m(db_, "SELECT method, pass_hash IS NOT NULL FROM merchants WHERE phone=?");
  m.bind(1, *phone);
  if (m.step()) return Reply::ok({{"method", m.text(0)}, {"exists", true}, {"password_available", m.i64(1) != 0}});
  Stmt st(db_, "SELECT 1 FROM staff WHERE phone=?");
  st.bind(1, *phone);
  if (st.step()) return Reply::ok({{"method", "staff_pin"}, {"exists", true}, {"password_available", false}});
  return Reply::ok({{"method", "none"}, {"exists", false}, {"password_available", false}});
}

Reply Vendor::requestCode(const Json& body) {
  auto phone = phoneOf(body);
  if (!phone) return Reply::fail(400, "bad_phone");
  // A number without an account still gets a code: verifying it is how a new
  // owner proves the number, and the till then tells them to register.
  Stmt m(db_, "SELECT method, status FROM merchants WHERE phone=?");
  m.bind(1, *phone);
  if (m.step()) {
    if (m.text(1) == "blocked") return Reply::fail(403, "blocked");
    if (m.text(1) == "gone") return Reply::fail(404, "not_found");
    if (m.text(0) == "password_login") return Reply::fail(409, "use_password");
  }

  const int64_t now = nowMs();
  // MAX over no rows still yields one row holding NULL, hence the isNull test before the resend
  // pause is applied.
  Stmt last(db_, "SELECT MAX(at), COUNT(*) FROM code_sends WHERE phone=? AND at>?");
  last.bind(1, *phone).bind(2, now - kCodeWindowMs);
  last.step();
  // Adding 999 rounds the wait up to whole seconds: a code sent 30.5 s ago leaves 29500 ms, and
  // the reply says 30, so a caller who waits that long is not refused again by this check.
  if (!last.isNull(0) && last.i64(0) + kCodeResendMs > now) return rate((last.i64(0) + kCodeResendMs - now + 999) / 1000);
  if (last.i64(1) >= kCodesPerWindow) {
    // The window slides, so a slot frees up when the oldest send leaves it: five sends with the
    // first 50 minutes ago give a wait of 600 seconds.
    Stmt oldest(db_, "SELECT MIN(at) FROM code_sends WHERE phone=? AND at>?");
    oldest.bind(1, *phone).bind(2, now - kCodeWindowMs);
    oldest.step();
    return rate((oldest.i64(0) + kCodeWindowMs - now + 999) / 1000);
  }

  const std::string code = crypto::randomDigits(4);
  // Only the digest is stored, and attempts starts at 0 again, so a new code brings a full set of
  // tries.
  Stmt(db_, "INSERT OR REPLACE INTO codes(phone, hash, expires, attempts) VALUES(?, ?, ?, 0)")
      .bind(1, *phone)
      .bind(2, codeDigest(*phone, code))
      .bind(3, now + kCodeLifeMs)
      .run();
  Stmt(db_, "INSERT INTO code_sends(phone, at) VALUES(?, ?)").bind(1, *phone).bind(2, now).run();
  sentCodes_[*phone] = SentCode{*phone, code};
  // There is no SMS gateway here: the code goes to the log the developer reads.
  if (log) log("sign-in code for " + *phone + ": " + code);
  return Reply::ok();
}

Reply Vendor::verifyCode(const Json& body) {
  auto phone = phoneOf(body);
  if (!phone) return Reply::fail(400, "bad_phone");
  Stmt q(db_, "SELECT hash, expires, attempts FROM codes WHERE phone=?");
  q.bind(1, *phone);
  // A missing code and an outdated one get the same answer; a code is already dead at the exact
  // millisecond it expires.
  if (!q.step() || q.i64(1) <= nowMs()) {
    Stmt(db_, "DELETE FROM codes WHERE phone=?").bind(1, *phone).run();
    return Reply::fail(400, "expired");
  }
  const std::string digest = q.text(0);
  const int64_t attempts = q.i64(2);
  if (!crypto::sameText(digest, codeDigest(*phone, textOf(member(body, "code"))))) {
    // The stored count excludes the current miss: with 4 stored, this is the fifth, so misses one
    // to four answer "wrong" and the fifth "attempts".
    if (attempts + 1 >= kCodeAttempts) {
      // The last allowed miss burns the code: guessing must start over with a new SMS.
      Stmt(db_, "DELETE FROM codes WHERE phone=?").bind(1, *phone).run();
      return Reply::fail(429, "attempts");
    }
    Stmt(db_, "UPDATE codes SET attempts=attempts+1 WHERE phone=?").bind(1, *phone).run();
    return Reply::fail(400, "wrong");
  }
  // A correct code is used up before the account is examined, so it cannot be verified twice, even
  // when the merchant turns out to be blocked.
  Stmt(db_, "DELETE FROM codes WHERE phone=?").bind(1, *phone).run();

  Stmt m(db_, "SELECT id, status FROM merchants WHERE phone=?");
  m.bind(1, *phone);
  // Merchant 0 and shop 0 mark a token that proves the number but belongs to no account yet.
  if (!m.step()) return Reply::ok({{"is_new", true}, {"token", issueToken(*phone, 0, 0, false, "")}});
  if (m.text(1) == "blocked") return Reply::fail(403, "blocked");
  if (m.text(1) == "gone") return Reply::fail(404, "not_found");
  const int64_t merchant = m.i64(0);
  // The session starts in the merchant's shop with the lowest id, or in shop 0 when there is none.
  Stmt shop(db_, "SELECT COALESCE(MIN(id), 0) FROM shops WHERE merchant=?");
  shop.bind(1, merchant).step();
  return Reply::ok({{"is_new", false}, {"token", issueToken(*phone, merchant, shop.i64(0), false, "")}});
}

Reply Vendor::passwordLogin(const Json& body) {
  auto phone = phoneOf(body);
  if (!phone) return Reply::fail(400, "bad_phone");
  Stmt m(db_, "SELECT id, status, pass_hash FROM merchants WHERE phone=?");
  m.bind(1, *phone);
  if (!m.step()) return Reply::fail(404, "not_found");
  if (m.text(1) == "blocked") return Reply::fail(403, "blocked");
  if (m.text(1) == "gone") return Reply::fail(404, "not_found");
  if (m.isNull(2)) return Reply::fail(400, "no_password");
  const std::string key = "password:" + *phone;
  // The limit is tested before the password, so after five misses within 15 minutes even the right
  // password is refused until the wait is over.
  if (failures(key, kLoginWindowMs) >= kLoginFailures) return rate(retryAfterSec(key, kLoginWindowMs, kLoginFailures));
  if (!crypto::verifySecret(textOf(member(body, "password")), m.text(2))) {
    addFailure(key);
    return Reply::fail(400, "wrong_password");
  }
  clearFailures(key);
  const int64_t merchant = m.i64(0);
  Stmt shop(db_, "SELECT COALESCE(MIN(id), 0) FROM shops WHERE merchant=?");
  shop.bind(1, merchant).step();
  return Reply::ok({{"token", issueToken(*phone, merchant, shop.i64(0), false, "")}});
}

Reply Vendor::staffPin(const Json& body) {
  auto phone = phoneOf(body);
  if (!phone) return Reply::fail(400, "bad_phone");
  const std::string key = "staff:" + *phone;
  if (failures(key, kLoginWindowMs) >= kLoginFailures) return rate(retryAfterSec(key, kLoginWindowMs, kLoginFailures));
  // One phone may be on the staff of several shops; the lowest shop id whose PIN matches decides
  // which shop the token is for.
  Stmt q(db_,
         "SELECT s.shop, s.employee, s.name, s.pin_hash, m.id, m.status FROM staff s"
         " JOIN shops p ON p.id = s.shop JOIN merchants m ON m.id = p.merchant WHERE s.phone=? ORDER BY s.shop");
  q.bind(1, *phone);
  bool found = false, anyPin = false;
  const std::string pin = textOf(member(body, "pin"));
  while (q.step()) {
    // The synced employee record decides whether someone still works there, so a row marked
    // deleted counts as not found even if its PIN would match.
    auto rec = readRecord(q.i64(0), "employees", q.text(1));
    if (rec && member(*rec, "deleted") == true) continue;
    found = true;
    if (q.isNull(3)) continue;
    anyPin = true;
    if (!crypto::verifySecret(pin, q.text(3))) continue;
    if (q.text(5) == "blocked") return Reply::fail(403, "blocked");
    if (q.text(5) == "gone") return Reply::fail(404, "not_found");
    clearFailures(key);
    return Reply::ok({{"token", issueToken(*phone, q.i64(4), q.i64(0), true, q.text(1))}, {"staff_name", q.text(2)}});
  }
  if (!found) return Reply::fail(404, "staff_not_found");
  if (!anyPin) return Reply::fail(409, "pin_not_synced");
  // Only a PIN that was compared and matched nowhere counts as a miss; an unknown number or a PIN
  // that has not arrived yet does not.
  addFailure(key);
  return Reply::fail(400, "wrong_pin");
}

Reply Vendor::logout(const Session& s, const Json& body) {
  // Signing out everywhere is confined to this phone and merchant, so tokens the same phone holds
  // with another merchant stay valid.
  if (toI(member(body, "all")) != 0)
    Stmt(db_, "DELETE FROM tokens WHERE phone=? AND merchant=?").bind(1, s.phone).bind(2, s.merchant).run();
  else
    Stmt(db_, "DELETE FROM tokens WHERE hash=?").bind(1, s.tokenHash).run();
  return Reply::ok();
}

}  // namespace svc
