/*
 * Checks that a section gate shows either its PIN page or the screen it guards, and how that page
 * treats right, wrong and excess digits. Each test writes the lock's state into the preferences
 * first, then shows the gate and types. Where a check or a lockout takes time, FakeTime is stepped
 * by hand, so no test waits thirty real seconds.
 */
#include "core/base/prefs.h"
#include "core/session/settings_lock.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/gates.h"

#include <gtest/gtest.h>

namespace {

const char* kPin = "246810";

class GateTest : public UiTest {
 protected:
  // Stores only the hash of the PIN. With false it writes nothing and leaves the preferences as
  // they are.
  void setPin(bool on) {
    if (on) Prefs::set(QStringLiteral("settingsPin:0"), pinHash(QString::fromLatin1(kPin)));
  }
  void guard(const char* section) { Prefs::set(QStringLiteral("pinSections:0"), Json::array({section})); }
  // Builds a gate whose screen counts its builds.
  SectionGate* gate(const char* section) {
    return new SectionGate(QString::fromLatin1(section), QStringLiteral("Закрыто"), [this] {
      ++builds;
      auto* w = new QWidget;
      w->setObjectName(QStringLiteral("guarded"));
      return w;
    });
  }
  // Hands the digits straight to the page, one call each, so neither focus nor key events play a
  // part.
  void type(PinScreen* page, const QString& digits) {
    for (QChar d : digits) page->_type(QString(d));
  }
  int builds = 0;
};

struct ShowCase {
  const char* name;
  bool pinSet;
  const char* guarded;  // section on the guard list, or ""
  const char* section;
  bool locked;
};

class GateShows : public GateTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(GateShows, the_pin_page_only_while_the_section_is_locked) {
  const ShowCase& c = GetParam();
  setPin(c.pinSet);
  if (*c.guarded) guard(c.guarded);
  SectionGate* g = gate(c.section);
  show(g);
  EXPECT_EQ(g->pinScreen() != nullptr, c.locked);
  EXPECT_EQ(g->child() != nullptr, !c.locked);
  // The guarded screen is never built behind the PIN page.
  EXPECT_EQ(builds, c.locked ? 0 : 1);
}

// A PIN locks the settings even when no list names them. Another section needs both a PIN and a
// place on the list; a place on the list without a PIN locks nothing.
INSTANTIATE_TEST_SUITE_P(Gates, GateShows,
                         ::testing::Values(ShowCase{"no_pin_settings_open", false, "", "settings", false},
                                           ShowCase{"pin_guards_settings_always", true, "", "settings", true},
                                           ShowCase{"pin_set_clients_unguarded", true, "", "clients", false},
                                           ShowCase{"pin_set_reports_guarded", true, "reports", "reports", true},
                                           ShowCase{"guarded_without_pin", false, "clients", "clients", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(GateTest, the_right_pin_opens_the_section_until_it_is_left) {
  FakeTime time;
  setPin(true);
  SectionGate* g = gate("settings");
  show(g);
  ASSERT_NE(g->pinScreen(), nullptr);
  type(g->pinScreen(), QString::fromLatin1(kPin));
  // The PIN is checked after a pause, so the clock moves in steps of 20 ms, 400 ms at most, and
  // stops once the screen is there.
  for (int i = 0; i < 20 && !g->child(); ++i) time.advance(async::ms(20));
  ASSERT_NE(g->child(), nullptr);
  EXPECT_EQ(builds, 1);
  // Deleting the window takes the gate with it, which is how the section is left. The lock must
  // then hold again, although the right PIN was given before.
  delete window;
  window = nullptr;
  EXPECT_TRUE(SettingsLock::I().locked(QStringLiteral("settings")));
}

TEST_F(GateTest, five_misses_lock_typing_out_and_count_down) {
  FakeTime time;
  setPin(true);
  SectionGate* g = gate("settings");
  show(g);
  PinScreen* page = g->pinScreen();
  for (int miss = 0; miss < 5; ++miss) {
    type(page, QStringLiteral("111111"));
    // Each check must end before the next six digits, since the page ignores presses while it is
    // busy.
    time.advance(PinScreen::kCheckPause);
  }
  EXPECT_TRUE(page->pin().isEmpty());
  // Thirty seconds, counted in whole seconds left.
  const qint64 s0 = SettingsLock::I().waitSeconds();
  EXPECT_GE(s0, 30);
  EXPECT_LE(s0, 31);
  auto waitText = [](qint64 s) { return QStringLiteral("Слишком много попыток. Подождите %1 с").arg(s); };
  // Compared with s0 and not with a fixed number, because the wait may read 30 or 31 here.
  EXPECT_EQ(page->error(), waitText(s0));
  page->_type(QStringLiteral("2"));
  EXPECT_TRUE(page->pin().isEmpty());
  time.advance(async::ms(1000));
  EXPECT_EQ(page->error(), waitText(s0 - 1));
  // With the second above, 31 s have now passed, enough even if s0 was 31. The message goes by
  // itself and typing works again.
  time.advance(async::ms(30000));
  EXPECT_FALSE(page->error().has_value());
  page->_type(QStringLiteral("2"));
  EXPECT_EQ(page->pin(), QStringLiteral("2"));
}

TEST_F(GateTest, a_miss_says_wrong_pin_and_the_next_digit_clears_it) {
  FakeTime time;
  setPin(true);
  SectionGate* g = gate("settings");
  show(g);
  PinScreen* page = g->pinScreen();
  type(page, QStringLiteral("123456"));
  // The sixth digit starts the check on its own; no Enter is needed.
  EXPECT_TRUE(page->busy());
  // A seventh press while the check runs is ignored.
  page->_type(QStringLiteral("7"));
  EXPECT_EQ(page->pin().size(), 6);
  time.advance(async::ms(100));
  EXPECT_EQ(page->error(), QStringLiteral("Неверный ПИН"));
  EXPECT_TRUE(page->pin().isEmpty());
  page->_type(QStringLiteral("1"));
  EXPECT_FALSE(page->error().has_value());
  page->_back();
  EXPECT_TRUE(page->pin().isEmpty());
}

TEST_F(GateTest, digits_and_backspace_from_the_keyboard_reach_the_pin_page) {
  setPin(true);
  SectionGate* g = gate("settings");
  show(g);
  drainEvents();
  PinScreen* page = g->pinScreen();
  // pressKey() is given the page itself, so this line is what shows that a real keyboard would
  // reach it without a click.
  ASSERT_TRUE(page->hasFocus());
  pressKey(page, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
  pressKey(page, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
  pressKey(page, Qt::Key_Backspace);
  pressKey(page, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  // The PIN goes 4, 42, 4, and the letter changes nothing.
  EXPECT_EQ(page->pin(), QStringLiteral("4"));
}

}  // namespace

namespace {

TEST_F(GateTest, a_pin_learned_while_the_section_is_open_puts_the_pin_page_in_its_place) {
  SectionGate* g = gate("settings");
  show(g);
  // Turns null when the widget is deleted, so the last check proves that the open screen was
  // destroyed and not just hidden.
  QPointer<QWidget> screen = g->child();
  ASSERT_FALSE(screen.isNull());
  // What the lock's refresh does when the server says a PIN is set.
  Prefs::set(QStringLiteral("settingsPinSet:0"), true);
  // No PIN hash is stored in this test: the flag is enough to lock the section once the signal is
  // sent.
  emit SettingsLock::I().notified();
  drainEvents();
  EXPECT_NE(g->pinScreen(), nullptr);
  EXPECT_TRUE(screen.isNull());
}

}  // namespace
