#pragma once
// The shop accounts behind the service: merchants, shops, staff, sessions,
// synced records, stock, loyalty rules, promo codes, SMS receipts and the
// release feed, all in one SQLite file. Every public call runs under the
// caller's lock (the HTTP layer serialises requests) and returns a Reply.

#include "service/db.h"
#include "service/json_util.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace svc {

struct Reply {
  int status = 200;
  Json body = Json::object();

  static Reply ok(Json body = Json::object());
  static Reply fail(int status, const std::string& code);
};

struct VendorOptions {
  std::string dataPath = ":memory:";  // SQLite file of the state
  std::optional<Json> seed;           // none: the built-in demo shop
  int hashIterations = 120000;        // PBKDF2 rounds for passwords and PINs
  int pageSize = 500;                 // records per pulled page
  int revEvery = 10;                  // seconds the till waits between revision polls
  std::string siteBase;               // web site address used in the release feed
};

// Who a request speaks for, found from its bearer token.
struct Session {
  std::string tokenHash;
  std::string phone;
  int64_t merchant = 0;
  int64_t shop = 0;
  bool staff = false;
  std::string employeeUuid;
};

// A sign-in code as the log shows it; kept for test inspection.
struct SentCode {
  std::string phone;
  std::string code;
};

class Vendor {
 public:
  explicit Vendor(VendorOptions options);
  bool open(std::string* error);  // creates the schema and seeds a new state

  // The service clock: the system clock plus a shift that tests may set.
  int64_t nowMs() const;
  void shiftClock(int64_t ms) { clockShiftMs_ += ms; }

  Db& db() { return db_; }
  const VendorOptions& options() const { return opt_; }
  void setSiteBase(const std::string& base) { opt_.siteBase = base; }
  std::optional<SentCode> lastCode(const std::string& phone) const;
  std::function<void(const std::string&)> log;  // one line per event worth telling

  // Sign-in, no token needed.
  Reply authMethod(const Json& body);
  Reply requestCode(const Json& body);
  Reply verifyCode(const Json& body);
  Reply passwordLogin(const Json& body);
  Reply staffPin(const Json& body);

  // Resolves "Bearer <token>": a Session, or the 401/409 reply that ends it.
  std::variant<Session, Reply> session(const std::string& authorization);

  Reply logout(const Session& s, const Json& body);
  Reply bootstrap(const Session& s, const std::string& lang);
  Reply switchShop(const Session& s, const Json& body);
  Reply sync(const Session& s, const Json& body);
  Reply rev(const Session& s, const std::string& shopParam);
  Reply photo(const Session& s, const std::string& id);
  Reply settingsPin(const Session& s);
  Reply settingsPinCheck(const Session& s, const Json& body);
  Reply settingsPinSave(const Session& s, const Json& body);
  Reply bonuses(const Session& s);
  Reply bonusesSave(const Session& s, const Json& body);
  Reply promos(const Session& s);
  Reply promosSave(const Session& s, const Json& body);
  Reply promosDelete(const Session& s, const Json& body);
  Reply promosUse(const Session& s, const Json& body);
  Reply smsSend(const Session& s, const Json& body);
  Reply shopSave(const Session& s, const Json& body);

  // The web site: release feed and installer (no token).
  Reply releaseFeed();
  std::optional<std::string> installer(const std::string& name);
  // Replaces the offered release; anything but an object withdraws it (the feed answers 404).
  void setRelease(const Json& release);

  // Demo sign-in data, for the start-up banner.
  std::vector<std::string> signInHints() const;

 private:
  void createSchema();
  void applySeed(const Json& seed);
  void seedShop(const Json& shop);

  // Change log and stamps.
  int64_t nextStamp();                  // strictly increasing ms stamp shared by changes and server times
  int64_t nextSeq();                    // revision number of one record change
  void writeRecord(int64_t shop, const std::string& c, const std::string& uuid, const Json& rec, int64_t stamp);
  std::optional<Json> readRecord(int64_t shop, const std::string& c, const std::string& uuid);
  bool applyStockOp(int64_t shop, const Json& op, int64_t stamp);
  void applyPendingOps(int64_t shop, const std::string& productId, int64_t stamp);
  Json mergeProduct(const Json& incoming, const Json& stored) const;
  void bumpCfg(int64_t shop);

  // Rate limits: count failures of a key within a window.
  int failures(const std::string& key, int64_t windowMs);
  void addFailure(const std::string& key);
  void clearFailures(const std::string& key);
  int64_t retryAfterSec(const std::string& key, int64_t windowMs, int limit);

  std::string issueToken(const std::string& phone, int64_t merchant, int64_t shop, bool staff,
                         const std::string& employee);
  std::optional<int64_t> merchantOfPhone(const std::string& phone);
  bool offers(int64_t shop, const std::string& what);
  bool staffMayWrite(const Session& s, const std::string& collection) const;
  bool staffCan(const Session& s, const std::string& perm);
  Json shopCfg(int64_t shop);

  VendorOptions opt_;
  Db db_;
  std::atomic<int64_t> clockShiftMs_{0};
  int64_t lastStamp_ = 0;
  int64_t seq_ = 0;
  std::map<std::string, SentCode> sentCodes_;
};

}  // namespace svc
