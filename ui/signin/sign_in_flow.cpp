/*
 * Holds the state of a sign-in and moves it from the phone number to a code, a password or a PIN,
 * and from there to a session. next starts a coroutine that sends the request of the current step,
 * then changes the step or sets an error; busy_ keeps a second one from starting. Each coroutine
 * works on a QPointer and checks it after a wait, because the flow may be gone by then. Every
 * visible change ends in changed, on which the screen redraws. Prefs keep the last number, the
 * recent accounts and the last SMS request between runs.
 */
#include "ui/signin/sign_in_flow.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/api.h"
#include "core/session/countries.h"
#include "core/session/session.h"

#include <algorithm>

namespace {

// A map with "num", the Number::key the SMS went to, and "at", the time in milliseconds. It is set
// to null once the code is used, expired or out of attempts.
const QString kOtpSent = QStringLiteral("otpSent");
// A list of objects with dial, phone, staff and name, the latest sign-in first.
const QString kRecents = QStringLiteral("recents");

// Keeps ASCII digits and drops all else, so "90 12-3" becomes "90123". Numbers are compared in
// this form, whatever spacing they were written with.
QString digitsOf(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
  }
  return out;
}

// Must give the same text as Number::key for the same number. It does so because remember stores
// the phone already reduced to digits.
QString recentKey(const Json& r) { return textOf(member(r, "dial")) + textOf(member(r, "phone")); }

QString notRegistered() {
  return i18n::t(QStringLiteral("Этот номер ещё не зарегистрирован. Создайте магазин в приложении Tarvell, затем войдите здесь."));
}

// The message for a failure code, said when it is shown.
SignInFlow::Said errorOf(const QString& code) {
  // The code is captured by value, as the message outlives the result it was taken from.
  return [code] { return SignInFlow::err(code); };
}

}  // namespace

// Starts with the number used last time, so a returning user can go straight on.
SignInFlow::SignInFlow(QObject* parent) : QObject(parent), timer_(std::make_unique<async::Timer>()) {
  // The country is preferred to the dial code because several countries share one: +7 alone cannot
  // tell Russia from Kazakhstan. The dial code is the fallback when no country was saved.
  if (auto iso = Prefs::getText(QStringLiteral("dialIso"))) {
    iso_ = countries::countryByIso(*iso).iso;
  } else {
    const QString dial = Prefs::getText(QStringLiteral("dial")).value_or(QString::fromLatin1(countries::kDefaultDial));
    iso_ = countries::countryByDial(dial).iso;
  }
  phone_ = Prefs::getText(QStringLiteral("lastPhone")).value_or(QString());
  // What keeps the till from the shell may be its own disk, not the user.
  if (const QString e = Prefs::loadError(); !e.isEmpty()) {
    error_ = [e] { return i18n::t(QStringLiteral("Не удалось открыть папку данных кассы: {e}"), Json{{"e", e}}); };
  } else if (const QString e = App::I().storeError(); !e.isEmpty()) {
    error_ = [e] { return i18n::t(QStringLiteral("Не удалось открыть базу магазина: {e}"), Json{{"e", e}}); };
  }
}

SignInFlow::~SignInFlow() = default;

QString SignInFlow::dial() const { return countries::countryByIso(iso_).dial; }

void SignInFlow::setDial(const QString& dial) {
  // Keeps the present country when its code already fits. With Kazakhstan chosen and "+7" asked
  // for, a lookup by code could switch to another country with the same code.
  if (countries::countryByIso(iso_).dial == dial) return;
  iso_ = countries::countryByDial(dial).iso;
}

QString SignInFlow::numKey() const { return number().key(); }

std::vector<Json> SignInFlow::recents() {
  std::vector<Json> out;
  if (auto list = Prefs::getList(kRecents)) {
    for (const Json& r : *list) {
      // Entries that are not objects are dropped here, so callers can read fields without checking
      // the shape.
      if (r.is_object()) out.push_back(r);
    }
  }
  return out;
}

QString SignInFlow::Number::key() const { return dial + digitsOf(phone); }

Json SignInFlow::Number::body() const {
  Json b = Json::object();
  b["phone"] = phone;
  b["dial_code"] = dial;
  b["lang"] = I18n::lang();
  return b;
}

// A snapshot of what identifies the account. Operations work on this copy, since the user can
// change the country or the staff switch while a request runs.
SignInFlow::Number SignInFlow::number() const { return Number{iso_, dial(), phone_, staff_}; }

// The dial code is not compared because it follows from iso.
bool SignInFlow::still(const Number& n) const { return iso_ == n.iso && phone_ == n.phone && staff_ == n.staff; }

// ---------- operations ----------

void SignInFlow::next() { nextJob(QPointer<SignInFlow>(this)); }

// Runs one step from start to finish. Every way out after busy_ is set either breaks to the end,
// where busy_ is cleared and changed is emitted, or returns because the flow no longer exists. A
// new branch must keep to that, or the form stays locked.
QCoro::Task<void> SignInFlow::nextJob(QPointer<SignInFlow> f) {
  if (!f || f->busy_) co_return;
  f->busy_ = true;
  // The old error goes before the first redraw, so the user does not see it next to the spinner.
  f->error_ = nullptr;
  emit f->changed();
  const Number n = f->number();

  switch (f->step_) {
    case Step::Phone: {
      if (digitsOf(n.phone).size() < kMinPhoneDigits) {
        f->error_ = [] { return i18n::t(QStringLiteral("Проверьте номер телефона")); };
        break;
      }
      // Saved before the server answers, so the number is filled in at the next start even if this
      // attempt fails.
      Prefs::set(QStringLiteral("dial"), n.dial);
      Prefs::set(QStringLiteral("dialIso"), n.iso);
      Prefs::set(QStringLiteral("lastPhone"), n.phone);
      // Staff go to the PIN without asking the server. The number and the PIN are checked together
      // in the Pin step.
      if (n.staff) {
        f->step_ = Step::Pin;
        f->entry_.clear();
        break;
      }
      const QString path = QStringLiteral("/auth/method");
      const ApiResult r = co_await Api::post(path, n.body());
      if (!f) co_return;
      // The user picked another country or switched to staff meanwhile: this
      // answer is about a number no longer on the screen.
      if (!f->still(n)) break;
      if (!r.isOk()) {
        f->error_ = errorOf(r.code());
        break;
      }
      const QString method = textOf(member(r.body, "method"));
      // The server names the method for this number. An unknown or missing method falls through to
      // "exists": an account with a password goes to the password step, one without gets advice to
      // set it, and no account at all gives the not-registered message.
      if (method == QLatin1String("password_login")) {
        f->step_ = Step::Password;
      } else if (method == QLatin1String("staff_pin")) {
        f->step_ = Step::Pin;
      } else if (method == QLatin1String("otp")) {
        // requestCode sets the step or the error itself; what is left here is to empty the entry
        // and finish.
        co_await requestCode(f, n, false);
        if (!f) co_return;
      } else if (member(r.body, "exists") == true) {
        if (member(r.body, "password_available") == true) {
          f->step_ = Step::Password;
        } else {
          f->error_ = [] {
            return i18n::t(
                QStringLiteral("Войдите через приложение Tarvell и задайте пароль в профиле, затем войдите здесь."));
          };
        }
      } else {
        f->error_ = notRegistered;
      }
      f->entry_.clear();
      break;
    }
    case Step::Code: {
      Json body = n.body();
      body["code"] = f->entry_;
      body["device"] = kDevice;
      const QString path = QStringLiteral("/auth/verify");
      const ApiResult r = co_await Api::post(path, std::move(body));
      if (!f) co_return;
      if (!r.isOk()) {
        const QString code = r.code();
        // Such a code is of no more use, so the note about it is removed and the saved request no
        // longer counts as sent to this number.
        if (code == QLatin1String("expired") || code == QLatin1String("attempts")) Prefs::set(kOtpSent, Json());
        // No new SMS was sent on this visit, so the user may be typing an old code. The message
        // points to the resend button instead of just asking to try again.
        if (f->reuse_ && (code == QLatin1String("wrong") || code == QLatin1String("expired"))) {
          f->error_ = [] { return i18n::t(QStringLiteral("Код не подошёл. Нажмите «Отправить ещё раз» — придёт новый.")); };
        } else {
          f->error_ = errorOf(code);
        }
        // The boxes are full at this point. Without clearing them, key would refuse further
        // digits.
        f->entry_.clear();
        break;
      }
      // A code that was accepted is spent, and the next sign-in must not take it for one still
      // waiting.
      Prefs::set(kOtpSent, Json());
      // The till does not open a session for an account created just now; the shop has to be made
      // in the app first.
      if (member(r.body, "is_new") == true) {
        f->error_ = notRegistered;
        break;
      }
      // An empty result means success. Assigning it leaves error_ empty too, so both outcomes take
      // the same path.
      Said e = co_await signIn(n, false, textOf(member(r.body, "token")), Json::object());
      if (!f) co_return;
      f->error_ = std::move(e);
      break;
    }
    case Step::Password: {
      Json body = n.body();
      body["password"] = f->password_;
      body["device"] = kDevice;
      const QString path = QStringLiteral("/auth/password/login");
      const ApiResult r = co_await Api::post(path, std::move(body));
      if (!f) co_return;
      if (!r.isOk()) {
        f->error_ = errorOf(r.code());
        break;
      }
      Said e = co_await signIn(n, false, textOf(member(r.body, "token")), Json::object());
      if (!f) co_return;
      f->error_ = std::move(e);
      break;
    }
    case Step::Pin: {
      Json body = n.body();
      body["pin"] = f->entry_;
      body["device"] = kDevice;
      const QString path = QStringLiteral("/auth/staff/pin");
      const ApiResult r = co_await Api::post(path, std::move(body));
      if (!f) co_return;
      if (!r.isOk()) {
        f->error_ = errorOf(r.code());
        f->entry_.clear();
        break;
      }
      Json extra = Json::object();
      // The name comes with the server's answer and is passed to the session along with the token.
      extra["staff_name"] = member(r.body, "staff_name");
      Said e = co_await signIn(n, true, textOf(member(r.body, "token")), std::move(extra));
      if (!f) co_return;
      f->error_ = std::move(e);
      break;
    }
  }
  f->busy_ = false;
  emit f->changed();
}

// Moves to the code step, with a new SMS or without one. It neither sets nor clears busy_ and does
// not emit changed: nextJob and resendJob do that around it. The number is taken by value because
// it must outlive the wait.
QCoro::Task<void> SignInFlow::requestCode(QPointer<SignInFlow> f, Number n, bool resend) {
  const QString key = n.key();
  const Json sent = Prefs::getMap(kOtpSent).value_or(Json::object());
  const Json& at = member(sent, "at");
  // Without a saved time this counts from 0, so the elapsed time is huge and no wait is left.
  const qint64 elapsed = async::nowMs() - (at.is_number_integer() ? at.get<qint64>() : 0);
  const bool sentHere = textOf(member(sent, "num")) == key;
  bool known = sentHere;
  for (const Json& r : recents()) {
    // Staff records are passed over, since they were signed in by PIN and say nothing about an SMS
    // code.
    if (member(r, "staff") != true && recentKey(r) == key) known = true;
  }
  if (!resend && known) {
    // The last code still works: no new SMS, the user types the one they have.
    f->step_ = Step::Code;
    f->reuse_ = true;
    // Gives what remains of the wait. If kResendWait were 60, 20500 ms since the SMS would leave
    // 60 - 20 = 40 s. The clamp covers an old request and a clock that was set back. A number
    // known just from the recent list may resend at once.
    f->countdown(sentHere ? int(std::clamp<qint64>(kResendWait - elapsed / 1000, 0, kResendWait)) : 0);
    co_return;
  }
  const QString path = QStringLiteral("/auth/request-code");
  const ApiResult r = co_await Api::post(path, n.body());
  if (!f) co_return;
  // On the first request a changed number makes the answer useless. A resend comes from the code
  // step and is not dropped here.
  if (f->step_ == Step::Phone && !f->still(n)) co_return;
  if (r.isOk()) {
    Prefs::set(kOtpSent, Json{{"num", key}, {"at", async::nowMs()}});
    f->step_ = Step::Code;
    f->reuse_ = false;
    f->countdown(kResendWait);
    co_return;
  }
  const QString code = r.code();
  if (code == QLatin1String("use_password")) {
    f->step_ = Step::Password;
  } else if (code == QLatin1String("rate") && r.body.is_object() && r.body.contains("retry_after")) {
    const int seconds = std::max(0, toInt(r.body["retry_after"]));
    f->step_ = Step::Code;
    f->reuse_ = true;
    if (resend)
      f->error_ = [seconds] { return i18n::t(QStringLiteral("Новый код можно запросить через {s} с"), Json{{"s", seconds}}); };
    f->countdown(seconds);
  } else {
    f->error_ = errorOf(code);
  }
}

void SignInFlow::resend() { resendJob(QPointer<SignInFlow>(this)); }

QCoro::Task<void> SignInFlow::resendJob(QPointer<SignInFlow> f) {
  // Repeats the conditions of the button, so a call during the countdown or from another step does
  // nothing.
  if (!f || f->busy_ || f->wait_ > 0 || f->step_ != Step::Code) co_return;
  f->busy_ = true;
  f->error_ = nullptr;
  emit f->changed();
  co_await requestCode(f, f->number(), true);
  if (!f) co_return;
  f->busy_ = false;
  emit f->changed();
}

// Returns an empty message on success and the reason otherwise. The arguments are values because
// they are needed after the wait.
QCoro::Task<SignInFlow::Said> SignInFlow::signIn(Number n, bool pin, QString token, Json extra) {
  const std::optional<QString> code = co_await App::I().signIn(std::move(token), std::move(extra));
  if (!code) {
    remember(n, pin);
    co_return Said();
  }
  // The store's own error text says more than the bare code, so it is preferred when there is one.
  if (const QString e = App::I().storeError(); *code == QLatin1String("store_failed") && !e.isEmpty()) {
    co_return Said([e] { return i18n::t(QStringLiteral("Не удалось открыть базу магазина: {e}"), Json{{"e", e}}); });
  }
  co_return errorOf(*code);
}

// Puts the account first and copies the others behind it up to kRecentsMax. With a limit of 3 and
// a list A, B, C, signing in as B gives B, A, C, and a new D gives D, A, B. An owner and a staff
// record with the same number replace each other. The name is that of the current session, so this
// has to run after a successful sign-in.
void SignInFlow::remember(const Number& n, bool staff) {
  const QString key = n.key();
  Json list = Json::array();
  list.push_back(Json{{"dial", n.dial}, {"phone", digitsOf(n.phone)}, {"staff", staff}, {"name", App::I().actorName()}});
  for (const Json& r : recents()) {
    if (recentKey(r) != key && int(list.size()) < kRecentsMax) list.push_back(r);
  }
  Prefs::set(kRecents, list);
}

void SignInFlow::countdown(int seconds) {
  wait_ = std::max(0, seconds);
  // A countdown still running is stopped first, so two of them cannot lower wait_ together.
  timer_->stop();
  timer_->start(async::ms(1000), [this] { tick(); });
}

void SignInFlow::tick() {
  // Starting from 3, the ticks show 2, 1 and 0, each with its own redraw. The timer is armed again
  // just while seconds are left.
  wait_ = std::max(0, wait_ - 1);
  if (wait_ > 0) timer_->start(async::ms(1000), [this] { tick(); });
  emit changed();
}

// Takes one key from the pad or the keyboard: a digit, "<" to delete, or ".", which is ignored.
// Any key clears the error, and keys beyond the length limit add nothing.
void SignInFlow::key(const QString& k) {
  error_ = nullptr;
  if (step_ == Step::Phone) {
    // The number of a running request stays as it was sent.
    if (busy_) {
      emit changed();
      return;
    }
    if (k == QLatin1String("<")) {
      phone_.chop(1);
    } else if (k != QLatin1String(".") && phone_.size() < kPhoneMax) {
      phone_ += k;
    }
  } else if (step_ == Step::Code || step_ == Step::Pin) {
    const int max = step_ == Step::Pin ? kPinDigits : kCodeMax;
    if (k == QLatin1String("<")) {
      entry_.chop(1);
    } else if (k != QLatin1String(".") && entry_.size() < max) {
      entry_ += k;
    }
  }
  emit changed();
  // The last digit sends the entry, after changed has drawn it in its box. If a request is already
  // running, nextJob returns at once.
  if ((step_ == Step::Pin && entry_.size() == kPinDigits) || (step_ == Step::Code && entry_.size() == kCodeDigits)) next();
}

void SignInFlow::say(Said message) {
  error_ = std::move(message);
  emit changed();
}

// Fills in a remembered account and goes on as if it had been typed. The record may belong to the
// chip that was tapped, and changed retires that chip, so every field is read before the signal.
void SignInFlow::quick(const Json& recent) {
  if (busy_) return;
  setDial(textOf(member(recent, "dial")));
  phone_ = textOf(member(recent, "phone"));
  staff_ = member(recent, "staff") == true;
  step_ = Step::Phone;
  emit changed();
  next();
}

void SignInFlow::forget(const Json& recent) {
  // Compares by dial code and digits, so a staff and an owner record of the same number are
  // removed together.
  const QString key = recentKey(recent);
  Json list = Json::array();
  for (const Json& r : recents()) {
    if (recentKey(r) != key) list.push_back(r);
  }
  Prefs::set(kRecents, list);
  emit changed();
}

void SignInFlow::back() {
  // A running request would set the step when it ends and undo the return.
  if (busy_) return;
  step_ = Step::Phone;
  entry_.clear();
  error_ = nullptr;
  emit changed();
}

void SignInFlow::toggleStaff() {
  // Allowed during a request: nextJob compares the number with its snapshot and drops an answer
  // that no longer fits.
  staff_ = !staff_;
  error_ = nullptr;
  emit changed();
}

void SignInFlow::chooseCountry(const QString& iso) {
  iso_ = countries::countryByIso(iso).iso;
  emit changed();
}

// Turns a failure code into text in the current language. Several codes share one wording, and an
// unknown code is shown in the message itself so that it can be reported.
QString SignInFlow::err(const QString& code) {
  static const std::pair<const char*, const char*> kMessages[] = {
      {"bad_phone", "Проверьте номер телефона"},
      {"wrong", "Неверно. Попробуйте ещё раз."},
      {"wrong_password", "Неверно. Попробуйте ещё раз."},
      {"wrong_pin", "Неверно. Попробуйте ещё раз."},
      {"expired", "Код устарел. Запросите новый."},
      {"attempts", "Слишком много попыток. Подождите немного."},
      {"rate", "Слишком много попыток. Подождите немного."},
      {"blocked", "Аккаунт заблокирован. Напишите в поддержку."},
      {"staff_not_found", "Сотрудник с таким номером не найден"},
      {"pin_not_synced", "ПИН ещё не дошёл до сервера. Попросите владельца открыть приложение Tarvell."},
      {"not_found", "Аккаунт не найден"},
      {"no_password", "Пароль не задан. Войдите по SMS."},
      {"offline", "Нет связи с интернетом"},
      {"tech_works", "Идут технические работы. Попробуйте позже."},
      {"zone_off", "Вход из этой страны недоступен"},
      {"no_shop", "Нет доступа к магазину"},
  };
  for (const auto& [c, text] : kMessages) {
    if (code == QLatin1String(c)) return i18n::t(QString::fromUtf8(text));
  }
  return i18n::t(QStringLiteral("Не удалось войти ({code})"), Json{{"code", code}});
}

int SignInFlow::toInt(const Json& v) {
  // Clamped before narrowing, since a large value would otherwise wrap to some other int.
  if (v.is_number_integer()) return int(std::clamp<qint64>(v.get<qint64>(), INT_MIN, INT_MAX));
  // Also accepts a number sent as text: " 30 " gives 30. Text that is not a whole number gives
  // kRetryDefault.
  bool ok = false;
  const int n = textOf(v).trimmed().toInt(&ok);
  return ok ? n : kRetryDefault;
}
