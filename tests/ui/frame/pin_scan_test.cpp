// The settings PIN page takes no scan: a code typed by a scanner enters no
// digit, counts as no try (five of them lock no one out) and says that the
// scan was not taken; a code that begins with the PIN opens nothing. The
// owner's own typing, at any speed, still opens the section.

#include "core/base/prefs.h"
#include "core/session/settings_lock.h"
#include "tests/support/fake_time.h"
#include "tests/ui/key_script.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/gates.h"
#include "ui/kit/scan_guard.h"

#include <gtest/gtest.h>

namespace {

// One scanned code below begins with these same digits, so a page that took them from a scan would
// open.
const QString kPin = QStringLiteral("246810");

// Starts each test at a locked settings gate under fake time. The scripts are played to the window
// and not to the page, so SetUp also makes sure that the page has the focus.
class PinScan : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    time_ = std::make_unique<FakeTime>();
    Prefs::set(QStringLiteral("settingsPin:0"), pinHash(kPin));
    gate_ = new SectionGate(QStringLiteral("settings"), QStringLiteral("Закрыто"), [] { return new QWidget; });
    show(gate_);
    drainEvents();
    ASSERT_NE(gate_->pinScreen(), nullptr);
    ASSERT_TRUE(gate_->pinScreen()->hasFocus());
  }
  void TearDown() override {
    // The window goes while the fake clock is still in place, and drainEvents() runs what its
    // deletion left queued. Fake time is removed last.
    delete window;
    window = nullptr;
    drainEvents();
    UiTest::TearDown();
    time_.reset();
  }
  void keys(const KeyScript& s) {
    // Each script starts 10000 after the time the last play() returned, so keys of two scripts do
    // not run together as one code. The first starts at 1000 + 10000 = 11000.
    t_ = play(window, time_.get(), s, t_ + 10000);
    // Whatever a person typed goes on, and a PIN's check ends.
    time_->advance(kit::kScanPause * 4);
  }
  PinScreen* page() const { return gate_->pinScreen(); }
  bool open() const { return gate_->child() != nullptr; }

  std::unique_ptr<FakeTime> time_;
  SectionGate* gate_ = nullptr;
  quint64 t_ = 1000;
};

class PinPageScan : public PinScan, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(PinPageScan, enters_no_digit_and_says_so) {
  keys(GetParam().keys);
  EXPECT_FALSE(open());
  // Once the section opens there is no PIN page, so this guards the reads below. The text must be
  // the scan's own, not the one for a wrong PIN.
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->pin(), QString());
  EXPECT_EQ(page()->error(), kit::scanRefusedText());
}

// The codes have 13 digits each and differ in their ending: Enter, Enter with a further Return, or
// Tab in place of Enter. One has an uneven pace, so a single pause must not turn a scan into
// typing.
INSTANTIATE_TEST_SUITE_P(
    Scans, PinPageScan,
    ::testing::Values(KeysCase{"a_code_that_begins_with_the_pin",
                               KeyScript::typed(kPin + QStringLiteral("1234567"), 8)},
                      KeysCase{"a_code", KeyScript::typed(QStringLiteral("4600000000017"), 8)},
                      KeysCase{"a_code_with_a_pause", KeyScript::typed(QStringLiteral("4600000000017"), 8, {{9, 60}})},
                      KeysCase{"a_code_and_cr_lf", KeyScript::typed(QStringLiteral("4600000000017"), 8)
                                                       .then(Qt::Key_Return, QStringLiteral("\r"), 8)},
                      KeysCase{"a_code_ended_by_tab", KeyScript::typed(QStringLiteral("4600000000017"), 8)
                                                          .withoutEnter()
                                                          .then(Qt::Key_Tab, QStringLiteral("\t"), 8)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinScan, five_scans_are_no_tries_and_the_owner_still_gets_in) {
  // Five wrong PINs would lock typing out, so five scans would show a wait if they counted as
  // tries.
  for (int i = 0; i < 5; ++i) keys(KeyScript::typed(QStringLiteral("4600000000017"), 8));
  EXPECT_EQ(SettingsLock::I().waitSeconds(), 0);
  keys(KeyScript::typed(kPin, 150).withoutEnter());
  EXPECT_TRUE(open());
}

class PinPagePerson : public PinScan, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(PinPagePerson, opens_the_section) {
  keys(GetParam().keys);
  EXPECT_TRUE(open());
}

// The numeric pad has one value of 30 among values from 85 to 110: a single fast pair of keys must
// not make a person a scanner. In the last case an Enter follows the sixth digit, when the PIN is
// already complete, and must not spoil the entry.
INSTANTIATE_TEST_SUITE_P(
    Speeds, PinPagePerson,
    ::testing::Values(KeysCase{"steady", KeyScript::typed(kPin, 150).withoutEnter()},
                      KeysCase{"quick", KeyScript::typed(kPin, 60, {{2, 80}, {4, 50}}).withoutEnter()},
                      KeysCase{"numeric_pad", KeyScript::keypad(kPin, {95, 30, 110, 90, 85, 100}).withoutEnter()},
                      KeysCase{"with_an_enter", KeyScript::typed(kPin, 120)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
