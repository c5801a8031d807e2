#pragma once
// The logic of the sign-in screen: a country and phone number, then an SMS
// code, the owner's password or a staff PIN, against the vendor's service.
// The screen shows this state and calls the operations; `changed` says when
// to redraw. Waits never touch a flow that has gone (the screen is removed as
// soon as a sign-in succeeds).

#include "core/base/async.h"
#include "core/base/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

class SignInFlow : public QObject {
  Q_OBJECT

 public:
  enum class Step { Phone, Code, Password, Pin };
  // A message kept as the way to say it: it is translated each time it is
  // shown, so a language picked meanwhile applies to it too.
  using Said = std::function<QString()>;

  static constexpr int kMinPhoneDigits = 6;
  static constexpr int kPhoneMax = 12;
  static constexpr int kCodeDigits = 4;
  static constexpr int kCodeMax = 6;
  static constexpr int kPinDigits = 5;
  static constexpr int kResendWait = 15;  // seconds before a new SMS may be asked for
  static constexpr int kRetryDefault = 30;
  static constexpr int kRecentsMax = 8;
  static constexpr const char* kDevice = "tarvell-pos-windows";

  explicit SignInFlow(QObject* parent = nullptr);
  ~SignInFlow() override;

  // ---- state ----
  Step step() const { return step_; }
  const QString& iso() const { return iso_; }
  const QString& phone() const { return phone_; }
  const QString& entry() const { return entry_; }
  bool busy() const { return busy_; }
  std::optional<QString> error() const { return error_ ? std::optional<QString>(error_()) : std::nullopt; }
  bool staff() const { return staff_; }
  int wait() const { return wait_; }
  bool reuse() const { return reuse_; }
  const QString& password() const { return password_; }

  // The chosen country's dial code. Setting one keeps the country when it
  // already has that code (so "+7" keeps Russia), else takes the code's first.
  QString dial() const;
  void setDial(const QString& dial);
  // The dial code and the phone's digits: how the preferences name a number.
  QString numKey() const;
  // Recent sign-ins from the preferences, newest first; objects only.
  static std::vector<Json> recents();

  // ---- operations ----
  void next();
  void resend();
  void countdown(int seconds);
  void key(const QString& k);
  void quick(const Json& recent);
  void forget(const Json& recent);
  void back();
  void toggleStaff();
  void chooseCountry(const QString& iso);
  void setPassword(const QString& text) { password_ = text; }
  // Shows a message under the entry until the next key; the entry stays.
  void say(Said message);

  // The message for a failure code.
  static QString err(const QString& code);
  // An integer as it is, an integer's text parsed, anything else 30.
  static int toInt(const Json& v);

 signals:
  void changed();

 private:
  // The number a run of next() works with, taken when it starts: every call
  // of the run goes to this number even when the screen is edited meanwhile.
  struct Number {
    QString iso;
    QString dial;
    QString phone;
    bool staff = false;
    QString key() const;
    Json body() const;
  };
  Number number() const;
  bool still(const Number& n) const;

  static QCoro::Task<void> nextJob(QPointer<SignInFlow> f);
  static QCoro::Task<void> resendJob(QPointer<SignInFlow> f);
  static QCoro::Task<void> requestCode(QPointer<SignInFlow> f, Number n, bool resend);
  static QCoro::Task<Said> signIn(Number n, bool pin, QString token, Json extra);
  static void remember(const Number& n, bool staff);
  void tick();

  Step step_ = Step::Phone;
  QString iso_;
  QString phone_;
  QString entry_;
  bool busy_ = false;
  Said error_;
  bool staff_ = false;
  int wait_ = 0;
  bool reuse_ = false;
  QString password_;
  std::unique_ptr<async::Timer> timer_;
};
