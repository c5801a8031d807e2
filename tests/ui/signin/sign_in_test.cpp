// The sign-in screen against the local vendor service over loopback: each
// way in reaches the shell, and the failures a cashier meets stay on the
// screen with their message.
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/api.h"
#include "core/session/realtime.h"
#include "core/session/session.h"
#include "core/session/sync.h"
#include "core/store/store.h"
#include "service/service.h"
#include "tests/ui/signin/sign_in_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/pos_app.h"
#include "ui/frame/shell.h"
#include "ui/kit/buttons.h"
#include "ui/kit/code_boxes.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/menu.h"
#include "ui/kit/person_chip.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/sign_in_flow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace signin_test;

// Follows one remembered request through its life: otpSent is there once the code has been asked
// for and gone after the sign-in, so a later sign-in has no old request to reuse. The phone and
// the country are kept as soon as the code step is reached, before any code is typed.
TEST_F(SignInTest, an_owner_signs_in_with_the_sms_code_and_reaches_the_shell) {
  open();
  ASSERT_NE(screen(), nullptr);
  phoneStep(kOwner);
  ASSERT_EQ(flow()->step(), Step::Code) << errorText().toStdString();
  EXPECT_FALSE(flow()->reuse());
  // A fresh code starts the full countdown; a reused one would start lower or at 0, as the reuse
  // tests below show.
  EXPECT_EQ(flow()->wait(), SignInFlow::kResendWait);
  EXPECT_EQ(Prefs::getText(QStringLiteral("lastPhone")), kOwner);
  EXPECT_EQ(Prefs::getText(QStringLiteral("dialIso")), QStringLiteral("TJ"));
  ASSERT_TRUE(Prefs::getMap(QStringLiteral("otpSent")).has_value());

  // The code is read back from the service, so the test does not depend on a fixed one; an empty
  // string here would mean that none was sent.
  const std::string sms = code(kOwner);
  ASSERT_EQ(sms.size(), 4u);
  type(QString::fromStdString(sms));  // the fourth digit sends it
  ASSERT_TRUE(until([] { return PosApp::signedIn(); })) << errorText().toStdString();
  drainEvents();
  EXPECT_NE(qobject_cast<Shell*>(root->home()), nullptr);
  EXPECT_FALSE(Prefs::getMap(QStringLiteral("otpSent")).has_value());
  // A missing list becomes an empty one, so the size check fails cleanly instead of an empty
  // optional being read.
  const Json recents = Prefs::getList(QStringLiteral("recents")).value_or(Json::array());
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0], (Json{{"dial", "+992"}, {"phone", "900000001"}, {"staff", false}, {"name", "Фирдавс Тарвелл"}}));
}

TEST_F(SignInTest, an_owner_signs_in_with_the_password_and_a_wrong_one_keeps_the_text) {
  open();
  phoneStep(kPasswordOwner);
  ASSERT_EQ(flow()->step(), Step::Password) << errorText().toStdString();
  auto* field = find<QLineEdit>("password");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->hasFocus());
  field->setText(QStringLiteral("nope"));
  // pressKey gives the key to whichever widget has the focus and uses its target only when none
  // has, which is why the focus is checked first.
  pressKey(field, Qt::Key_Return);
  ASSERT_TRUE(idle());
  EXPECT_EQ(errorText(), QStringLiteral("Неверно. Попробуйте ещё раз."));
  // Looked up again because the screen may have built a new field while showing the error; the old
  // pointer must not be relied on.
  field = find<QLineEdit>("password");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QStringLiteral("nope"));

  // Digits typed into the field go to the field, never to the number.
  field->setFocus();
  field->clear();
  // The text mixes letters with digits on purpose: 1234 are keys that the screen could also take
  // for the phone number, and the phone must come out unchanged.
  for (QChar c : QStringLiteral("demo1234")) {
    // The key code is 0, so the character travels in the event's text alone.
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &down);
  }
  EXPECT_EQ(flow()->phone(), kPasswordOwner);
  EXPECT_EQ(field->text(), QStringLiteral("demo1234"));
  pressKey(field, Qt::Key_Return);
  ASSERT_TRUE(until([] { return PosApp::signedIn(); })) << errorText().toStdString();
  // Pins the shop as well: a session opened for some other account would pass the signed-in check
  // but not this one.
  EXPECT_EQ(App::I().shopId(), 3);
}

TEST_F(SignInTest, a_staff_member_signs_in_with_the_pin_without_asking_the_method) {
  open();
  // Every method question fails: the staff way must not ask it.
  service->addFault(*svc::Fault::fromJson(Json{{"path", "/auth/method"}, {"mode", "status"}, {"times", 0}}));
  auto* toggle = find<Button>("staffToggle");
  ASSERT_NE(toggle, nullptr);
  tap(toggle);
  drainEvents();
  EXPECT_TRUE(flow()->staff());
  EXPECT_EQ(find<Label>("stepTitle")->text(), QStringLiteral("Вход сотрудника"));
  phoneStep(kCashier);
  ASSERT_EQ(flow()->step(), Step::Pin) << errorText().toStdString();

  type(QStringLiteral("54321"));  // another seller's PIN
  ASSERT_TRUE(idle());
  EXPECT_EQ(errorText(), QStringLiteral("Неверно. Попробуйте ещё раз."));
  // The refused PIN must leave nothing behind, or the four digits typed next would follow the old
  // five and the count below would be wrong.
  EXPECT_EQ(flow()->entry(), QString());

  type(QStringLiteral("1234"));
  EXPECT_FALSE(flow()->busy());  // four digits are not a PIN yet
  auto* boxes = find<CodeBoxes>("codeBoxes");
  ASSERT_NE(boxes, nullptr);
  // The PIN is masked: the first box shows a dot, not the 1 that was typed. Boxes count from 0, so
  // after four digits the next one to fill is 4, the fifth and last.
  EXPECT_EQ(boxes->shown(0), QStringLiteral("•"));
  EXPECT_EQ(boxes->next(), 4);
  type(QStringLiteral("5"));
  ASSERT_TRUE(until([] { return PosApp::signedIn(); })) << errorText().toStdString();
  EXPECT_TRUE(App::I().isStaff());
  const Json recents = Prefs::getList(QStringLiteral("recents")).value_or(Json::array());
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0]["staff"], true);
  EXPECT_EQ(recents[0]["name"], "Парвина Кассир");
}

TEST_F(SignInTest, a_wrong_code_clears_the_entry_and_stays_on_the_code_step) {
  open();
  phoneStep(kCodeOwner);
  ASSERT_EQ(flow()->step(), Step::Code);
  const std::string sms = code(kCodeOwner);
  QString wrong;
  // Moves each digit up by one, with 9 going to 0: 4829 would become 5930. The result has the
  // right length, so it is sent, and differs from the real code in every place.
  for (char c : sms) wrong += QChar('0' + (c - '0' + 1) % 10);
  type(wrong);
  ASSERT_TRUE(idle());
  EXPECT_EQ(flow()->step(), Step::Code);
  EXPECT_EQ(flow()->entry(), QString());
  EXPECT_EQ(errorText(), QStringLiteral("Неверно. Попробуйте ещё раз."));
  EXPECT_FALSE(PosApp::signedIn());
  // Typing again clears the message.
  type(QStringLiteral("1"));
  EXPECT_EQ(errorText(), QString());
}

TEST_F(SignInTest, a_refused_resend_shows_the_wait_and_counts_it_down) {
  open();
  phoneStep(kCodeOwner);
  ASSERT_EQ(flow()->step(), Step::Code);
  auto* resend = find<Button>("resend");
  ASSERT_NE(resend, nullptr);
  EXPECT_FALSE(resend->isEnabled());
  EXPECT_EQ(resend->text(), QStringLiteral("Отправить ещё раз через 15 с"));
  // The countdown runs on the test's clock, so no real second passes: 15 goes to 14 here, and the
  // 14 s below bring it to 0.
  time->advance(async::ms(1000));
  EXPECT_EQ(flow()->wait(), 14);
  EXPECT_EQ(find<Button>("resend")->text(), QStringLiteral("Отправить ещё раз через 14 с"));
  time->advance(async::ms(14000));
  EXPECT_EQ(flow()->wait(), 0);
  // The button is fetched anew after the clock has moved, since the countdown may have replaced
  // it.
  resend = find<Button>("resend");
  ASSERT_TRUE(resend->isEnabled());
  EXPECT_EQ(resend->text(), QStringLiteral("Отправить ещё раз"));

  // The service allows one code a minute per number.
  tap(resend);
  ASSERT_TRUE(idle());
  // The wait comes from the service's refusal and not from the screen's own 15 s, so a range is
  // checked. The value is copied before the clock moves, because the text and the next tick are
  // both compared with it.
  const int wait = flow()->wait();
  EXPECT_GE(wait, 40);
  EXPECT_LE(wait, 60);
  EXPECT_EQ(errorText(), QStringLiteral("Новый код можно запросить через %1 с").arg(wait));
  // No new code went out, so the one sent earlier is still the one to type.
  EXPECT_TRUE(flow()->reuse());
  time->advance(async::ms(1000));
  EXPECT_EQ(flow()->wait(), wait - 1);
  EXPECT_FALSE(find<Button>("resend")->isEnabled());
}

// The late answer belongs to a number that is no longer on the screen. It must be dropped without
// a step change, an error or an SMS.
TEST_F(SignInTest, a_number_edited_while_its_method_is_asked_gets_no_code) {
  open();
  // Holds back one answer for 700 ms, which leaves the flow busy while the keys and the menu below
  // are used.
  service->addFault(
      *svc::Fault::fromJson(Json{{"path", "/auth/method"}, {"mode", "delay"}, {"delay_ms", 700}, {"times", 1}}));
  type(kOwner);
  enter();
  ASSERT_TRUE(flow()->busy());
  enter();                         // a second Enter is dropped by the busy guard
  type(QStringLiteral("7"));       // the number of a running request stays
  EXPECT_EQ(flow()->phone(), kOwner);
  // Another country is chosen from the menu while the answer is on its way.
  screen()->openCountries();
  drainEvents();
  auto* menu = window->findChild<MenuLayer*>();
  ASSERT_NE(menu, nullptr);
  // The row is chosen by its index, so the count is pinned too: a changed list of countries fails
  // here rather than picking another country unnoticed.
  ASSERT_EQ(menu->rowCount(), 37);
  menu->choose(1);  // Kazakhstan
  drainEvents();
  EXPECT_EQ(flow()->iso(), QStringLiteral("KZ"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(flow()->step(), Step::Phone);
  EXPECT_EQ(errorText(), QString());
  EXPECT_EQ(code(kOwner), std::string());
  // The same digits under the new dial code must have got no code either.
  EXPECT_EQ(service->lastCode("+7" + kOwner.toStdString()), std::nullopt);
}

TEST_F(SignInTest, a_known_number_types_its_last_code_without_a_new_sms) {
  // Signed in with this number before on this till.
  Prefs::set(QStringLiteral("recents"),
             Json::array({Json{{"dial", "+992"}, {"phone", "900000005"}, {"staff", false}, {"name", "бахром"}}}));
  // With times 0 the fault stays for every request. Had the screen asked for an SMS, the error
  // text checked below would not be empty.
  service->addFault(*svc::Fault::fromJson(Json{{"path", "/auth/request-code"}, {"mode", "status"}, {"times", 0}}));
  open();
  auto* chip = find<PersonChip>("recent");
  ASSERT_NE(chip, nullptr);
  // The name is stored in lower case; the chip shows its first letter as a capital.
  EXPECT_EQ(chip->initial(), QStringLiteral("Б"));
  tap(chip);
  ASSERT_TRUE(idle());
  ASSERT_EQ(flow()->step(), Step::Code) << errorText().toStdString();
  EXPECT_TRUE(flow()->reuse());
  // Nothing tells when the last code was sent, since otpSent is not set here, so there is no wait
  // and resending is open at once.
  EXPECT_EQ(flow()->wait(), 0);
  EXPECT_EQ(errorText(), QString());
  EXPECT_TRUE(find<Label>("subtitle")->text().startsWith(QStringLiteral("Введите последний код из SMS на")));
  EXPECT_TRUE(find<Button>("resend")->isEnabled());
}

TEST_F(SignInTest, a_code_asked_for_5_s_ago_is_reused_with_10_s_left) {
  // The saved number carries its dial code. Of the 15 s wait 5 have passed, which leaves the 10
  // checked at the end.
  Prefs::set(QStringLiteral("otpSent"), Json{{"num", "+992900000005"}, {"at", async::nowMs() - 5000}});
  service->addFault(*svc::Fault::fromJson(Json{{"path", "/auth/request-code"}, {"mode", "status"}, {"times", 0}}));
  open();
  phoneStep(kCodeOwner);
  ASSERT_EQ(flow()->step(), Step::Code) << errorText().toStdString();
  EXPECT_TRUE(flow()->reuse());
  EXPECT_EQ(flow()->wait(), 10);
}

TEST_F(SignInTest, an_account_without_a_shop_is_told_so_and_stays_signed_out) {
  open();
  phoneStep(kNoShopOwner);
  ASSERT_EQ(flow()->step(), Step::Code);
  // The code is the right one, so it is the missing shop that stops the sign-in. By then the code
  // has been accepted, hence the checks that neither the session nor the Api holds a token.
  type(QString::fromStdString(code(kNoShopOwner)));
  ASSERT_TRUE(idle());
  EXPECT_EQ(errorText(), QStringLiteral("Нет доступа к магазину"));
  EXPECT_FALSE(App::I().token().has_value());
  EXPECT_FALSE(Api::token().has_value());
  EXPECT_FALSE(Prefs::getList(QStringLiteral("recents")).has_value());
}

TEST_F(SignInTest, a_store_that_cannot_open_is_named_and_nothing_is_kept) {
  // The shop databases' folder is a plain file: no database can open there.
  QFile plain(App::_dataDir());
  // Opening for writing creates the file, which then stands where the folder should be.
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // Counts the calls that would save a secret. The write function returns true, so a save would
  // look successful to the session and still be caught by the count.
  int writes = 0;
  App::setSecureStore({[](const QString&) { return std::optional<QString>(); },
                       [&writes](const QString&, const QString&) { return ++writes > 0; },
                       [](const QString&) { return true; }});
  open();
  phoneStep(kPasswordOwner);
  ASSERT_EQ(flow()->step(), Step::Password);
  auto* field = find<QLineEdit>("password");
  field->setText(QStringLiteral("demo1234"));
  pressKey(field, Qt::Key_Return);
  ASSERT_TRUE(idle());
  // Only the start is compared, as the rest is the reason given for the failure.
  EXPECT_TRUE(errorText().startsWith(QStringLiteral("Не удалось открыть базу магазина: "))) << errorText().toStdString();
  EXPECT_FALSE(App::I().token().has_value());
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(Prefs::getList(QStringLiteral("recents")).has_value());
  EXPECT_FALSE(Prefs::getMap(QStringLiteral("cfg")).has_value());
  EXPECT_NE(screen(), nullptr);
}

TEST_F(SignInTest, no_answer_says_there_is_no_connection) {
  open();
  // Stopped after the screen is open, so it is the question sent from the phone step that gets no
  // answer.
  service->stop();
  phoneStep(kOwner);
  EXPECT_EQ(flow()->step(), Step::Phone);
  EXPECT_EQ(errorText(), QStringLiteral("Нет связи с интернетом"));
}

// before is the length of the whole seeded list, the entry at sameAt included. The length expected
// after is before plus one for a new number, or before for a known one, and at most 8.
struct RecentsCase {
  const char* name;
  int before;       // remembered numbers, none of them the one signing in
  int sameAt;       // where the signing-in number already stands, -1 for nowhere
  size_t after;
};

class SignInRecents : public SignInTest, public ::testing::WithParamInterface<RecentsCase> {};

TEST_P(SignInRecents, keep_eight_numbers_newest_first_each_once) {
  const RecentsCase& c = GetParam();
  Json list = Json::array();
  for (int i = 0; i < c.before; ++i) {
    if (i == c.sameAt) {
      // Differs from the new entry in name and in staff, so the check of the first entry shows
      // that the old one was replaced, not just moved.
      list.push_back(Json{{"dial", "+992"}, {"phone", "900000004"}, {"staff", true}, {"name", "old name"}});
    } else {
      // The index ends the phone number, which makes each entry distinct and the order checkable.
      list.push_back(Json{{"dial", "+7"}, {"phone", "70000000" + std::to_string(i)}, {"staff", false}, {"name", "n"}});
    }
  }
  Prefs::set(QStringLiteral("recents"), list);
  open();
  phoneStep(kPasswordOwner);
  ASSERT_EQ(flow()->step(), Step::Password);
  auto* field = find<QLineEdit>("password");
  field->setText(QStringLiteral("demo1234"));
  pressKey(field, Qt::Key_Return);
  ASSERT_TRUE(until([] { return PosApp::signedIn(); }));
  const Json after = Prefs::getList(QStringLiteral("recents")).value_or(Json::array());
  ASSERT_EQ(after.size(), c.after);
  EXPECT_EQ(after[0], (Json{{"dial", "+992"}, {"phone", "900000004"}, {"staff", false}, {"name", "Зарина Пароль"}}));
  // The others keep their order behind it; the oldest falls off the end.
  int j = 1;
  // Walks both lists together, skipping the number that moved. With 8 before and none known,
  // entries 0 to 6 are compared and 7 has dropped out; with sameAt 5, entries 0 to 4, 6 and 7 are.
  for (int i = 0; i < c.before && j < int(after.size()); ++i) {
    if (i == c.sameAt) continue;
    EXPECT_EQ(after[size_t(j)], list[size_t(i)]) << i;
    ++j;
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(SignIn, SignInRecents,
                         ::testing::Values(RecentsCase{"a_ninth_drops_the_oldest", 8, -1, 8},
                                           RecentsCase{"a_known_number_moves_to_the_front", 8, 5, 8},
                                           RecentsCase{"the_first_one", 0, -1, 1}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
