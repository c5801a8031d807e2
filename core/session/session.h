#pragma once
// App: the one session of the till. It holds the bearer token, the shop
// configuration from the server, the open store of the current shop and the
// sync state, and it is the change notifier every screen listens to.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/look/season.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Store;

// The per-user secure value store, reached through the plug-in the entry
// installs. Until one is installed nothing can be kept across runs.
struct SecureValues {
  std::function<std::optional<QString>(const QString&)> read;
  std::function<bool(const QString&, const QString&)> write;
  std::function<bool(const QString&)> remove;
};

class App : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kTokenKey = "tarvell_pos_token";
  static constexpr async::ms kSeasonTick{600000};
  static constexpr async::ms kLogoutWait{8000};
  static constexpr int kIntroMax = 80;
  static constexpr int kIntroTextMax = 100;

  static App& I();

  // ---- session state ----
  const std::optional<QString>& token() const { return token_; }
  const Json& cfg() const { return cfg_; }
  const std::shared_ptr<Store>& store() const { return store_; }
  const QString& syncState() const { return syncState_; }
  // The device's local time of the last completed sync pass.
  const std::optional<QDateTime>& lastSyncAt() const { return lastSyncAt_; }
  // Why the shop's database could not be opened ("" when it could).
  const QString& storeError() const { return storeError_; }

  static void setSecureStore(SecureValues values);

  // ---- life cycle ----
  QCoro::Task<void> init();
  static std::optional<QString> _testToken();
  // Nothing on success; else the bootstrap's failure code, or "no_shop" /
  // "store_failed" when no store could be opened (the token is then dropped).
  QCoro::Task<std::optional<QString>> signIn(QString token, Json extra);
  QCoro::Task<void> _afterSignIn(bool skipBootstrap = false);
  QCoro::Task<bool> bootstrap();
  QCoro::Task<void> _applyBootstrap(Json reply);
  void _rememberIntro(const Json& intro);
  QCoro::Task<void> signOut(bool local = false);
  QCoro::Task<std::optional<QString>> switchShop(QString shopUuid);
  void changed(bool push = true);
  // exchanged: a pass has just completed, so its time becomes the time of
  // the last exchange. Only a completed pass sets it: a pass held back or
  // turned away by the server exchanged nothing.
  void setSync(const QString& state, bool exchanged = false);
  void _seasonTick();
  static QString _dataDir();

  // The serial of the open store (Store::serial), 0 when none is open: what
  // a wait remembers of the shop it began in, and what screens key the
  // figures they keep on.
  uint64_t storeSerial() const;
  // True while the store of that serial is still the session's open store.
  bool holds(uint64_t serial) const;

  // ---- configuration getters (never cached, maps returned as copies) ----
  static Json _map(const Json& v);
  Json shop() const;
  qint64 shopId() const;
  Json settings() const;
  Json merchant() const;
  Json features() const;
  std::vector<Json> shops() const;
  QString currency() const;
  QString m(double amount) const;
  bool featureOn(const QString& name) const;
  bool shiftsEnabled() const;
  bool pref(const QString& name) const;
  std::optional<Season> season() const;
  QString role() const;
  bool isStaff() const;
  std::optional<QString> employeeUuid() const;
  bool canSeeOthers() const;
  bool isCoowner() const;
  bool can(const QString& permission) const;
  bool canDiscount() const;
  QString actorName() const;

  // ---- appearance ----
  QString themeMode() const;
  void setThemeMode(const QString& mode);
  double fontScale() const;
  void setFontScale(double value);
  void setLang(const QString& code);
  std::optional<QString> ownAccent() const;
  QString accentId() const;
  QString shownAccentId() const;
  // None (or an empty id) drops this till's own accent, so the shop's applies again.
  void setAccent(const std::optional<QString>& id);
  void setSeasonOn(bool on);

  // Back to a signed-out, empty session without touching disk (tests).
  void resetForTests();

 signals:
  // Every change of the session or its data; screens rebuild.
  void notified();

 private:
  App() = default;
  void notify() { emit notified(); }
  QCoro::Task<void> openStore(qint64 shopId);
  QCoro::Task<void> closeStore();

  std::optional<QString> token_;
  Json cfg_ = Json::object();
  std::shared_ptr<Store> store_;
  QString syncState_ = QStringLiteral("idle");
  std::optional<QDateTime> lastSyncAt_;
  std::optional<QString> seasonStamp_;
  std::unique_ptr<async::Timer> seasonTimer_;
  QString storeError_;
  async::Mutex bootLock_;
};
