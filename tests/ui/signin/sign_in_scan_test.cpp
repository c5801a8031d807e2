// The staff PIN and the SMS code send themselves once complete: a scan
// there enters no digit, sends nothing and says that it was not taken, and
// a code that begins with a staff PIN signs no one in. Typed by hand, the
// PIN still signs the employee in.

#include "tests/ui/key_script.h"
#include "tests/ui/signin/sign_in_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/scan_guard.h"

#include <gtest/gtest.h>

namespace {

using namespace signin_test;

class SignInScan : public SignInTest {
 protected:
  void keys(const KeyScript& s) {
    t_ = play(window, time.get(), s, t_ + 10000);
    time->advance(kit::kScanPause * 4);
    drainEvents();
  }
  void toPin() {
    open();
    auto* toggle = find<Button>("staffToggle");
    ASSERT_NE(toggle, nullptr);
    tap(toggle);
    drainEvents();
    phoneStep(kCashier);
    ASSERT_EQ(flow()->step(), Step::Pin) << errorText().toStdString();
  }
  quint64 t_ = 1000;
};

TEST_F(SignInScan, a_scan_on_the_pin_step_signs_no_one_in_and_a_typed_pin_does) {
  toPin();
  // The cashier's PIN is 12345: the code begins with it.
  keys(KeyScript::typed(QStringLiteral("1234567890128"), 8, {{9, 60}}).then(Qt::Key_Return, QStringLiteral("\r"), 8));
  ASSERT_TRUE(idle());
  EXPECT_FALSE(PosApp::signedIn());
  EXPECT_EQ(flow()->step(), Step::Pin);
  EXPECT_EQ(flow()->entry(), QString());
  EXPECT_EQ(errorText(), kit::scanRefusedText());

  keys(KeyScript::typed(QStringLiteral("12345"), 150).withoutEnter());
  ASSERT_TRUE(until([] { return PosApp::signedIn(); })) << errorText().toStdString();
  EXPECT_TRUE(App::I().isStaff());
}

TEST_F(SignInScan, a_scan_on_the_code_step_sends_no_code) {
  open();
  phoneStep(kCodeOwner);
  ASSERT_EQ(flow()->step(), Step::Code);
  const std::string sms = code(kCodeOwner);
  // Even a code that begins with the right four digits.
  keys(KeyScript::typed(QString::fromStdString(sms) + QStringLiteral("000000017"), 8));
  ASSERT_TRUE(idle());
  EXPECT_FALSE(PosApp::signedIn());
  EXPECT_EQ(flow()->entry(), QString());
  EXPECT_EQ(errorText(), kit::scanRefusedText());
}

}  // namespace
