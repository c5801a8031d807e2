/*
 * Checks the input controls of the kit in a test window: a PIN field that filters what is put into
 * it, a switch line, and a drop-down. Each widget is shown through the fixture, driven by inserted
 * text, taps, keys or its own methods, and then asked for its state. The switch and the drop-down
 * also report to a callback that writes into locals of the test, so a change and its report are
 * compared with each other.
 */
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/drop_down.h"
#include "ui/kit/pin_field.h"
#include "ui/kit/switch_row.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

struct PinTextCase {
  const char* name;
  const char* typed;
  const char* kept;
};

class PinFieldKeeps : public UiTest, public ::testing::WithParamInterface<PinTextCase> {};

TEST_P(PinFieldKeeps, only_digits_up_to_its_length) {
  auto* f = new PinField(6);
  show(f);
  f->insert(QString::fromUtf8(GetParam().typed));
  EXPECT_EQ(f->text(), QString::fromUtf8(GetParam().kept));
  EXPECT_EQ(f->echoMode(), QLineEdit::Password);
}

// The filter has to run before the cut to six: " 123 456 " has nine characters, yet all six digits
// stay. QChar::isDigit would let the Arabic digits through, so the field must compare with 0 to 9
// itself.
INSTANTIATE_TEST_SUITE_P(Kit, PinFieldKeeps,
                         ::testing::Values(PinTextCase{"digits", "246810", "246810"},
                                           PinTextCase{"pasted_letter_leaves_five", "12a456", "12456"},
                                           PinTextCase{"letters_only", "abc", ""},
                                           PinTextCase{"too_long_paste", "12345678", "123456"},
                                           PinTextCase{"arabic_digits_are_not_ours", "١٢٣456", "456"},
                                           PinTextCase{"blanks_around", " 123 456 ", "123456"}),
                         [](const auto& info) { return info.param.name; });

TEST(PinFieldText, typing_a_letter_after_digits_changes_nothing) {
  EXPECT_EQ(PinField::keepDigits(QStringLiteral("123x"), 6), QStringLiteral("123"));
}

class ControlsTest : public UiTest {};

// While disabled, neither a tap nor a direct toggle() may flip the switch or reach the callback.
// The one call counted at the end comes from the tap after enabling, which also shows that the
// ignored ones were not saved up.
TEST_F(ControlsTest, a_disabled_switch_keeps_its_state_and_ignores_taps) {
  int calls = 0;
  auto* row = new SwitchRow(QStringLiteral("Ключ"), QStringLiteral("Подпись"), true, [&calls](bool) { ++calls; });
  show(row);
  row->setEnabled(false);
  tap(row);
  row->toggle();
  EXPECT_TRUE(row->isOn());
  EXPECT_EQ(calls, 0);
  row->setEnabled(true);
  tap(row);
  EXPECT_FALSE(row->isOn());
  EXPECT_EQ(calls, 1);
}

// Both sizes of the switch line flip by a tap anywhere on it and by Space
// or Enter once focused, and tell the owner each time.
class SwitchRowDensity : public ControlsTest, public ::testing::WithParamInterface<SwitchRow::Density> {};

TEST_P(SwitchRowDensity, flips_by_tap_and_by_keyboard) {
  int calls = 0;
  bool last = true;
  auto* row = new SwitchRow(QStringLiteral("Ключ"), QStringLiteral("Подпись"), true,
                            [&](bool on) {
                              ++calls;
                              last = on;
                            },
                            nullptr, GetParam());
  show(row);
  EXPECT_EQ(row->title(), QStringLiteral("Ключ"));
  EXPECT_EQ(row->subtitle(), QStringLiteral("Подпись"));
  tap(row);
  EXPECT_FALSE(row->isOn());
  // The tap has left the switch off, so Space turns it on, Return off and Enter on again: four
  // calls with the tap, the last one reporting true. Just a press is sent, without a release, so
  // the flip has to happen on the press.
  for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    const bool before = row->isOn();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    EXPECT_NE(row->isOn(), before) << key;
  }
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(last, row->isOn());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SwitchRowDensity,
                         ::testing::Values(SwitchRow::Density::Roomy, SwitchRow::Density::Compact),
                         [](const ::testing::TestParamInfo<SwitchRow::Density>& info) {
                           return std::string(info.param == SwitchRow::Density::Compact ? "compact" : "roomy");
                         });

TEST_F(ControlsTest, a_drop_down_shows_its_hint_until_a_choice_and_reports_the_value) {
  QString chosen;
  // "zz" is the value of neither item, which is why nothing is selected and the hint shows.
  auto* d = new DropDown(QStringLiteral("Принтер"), {{"a", "Первый", {}}, {"b", "Второй", "RU"}}, QStringLiteral("zz"),
                         [&chosen](const QString& v) { chosen = v; });
  d->setHint(QStringLiteral("Выберите принтер"));
  show(d);
  EXPECT_EQ(d->selected(), -1);
  EXPECT_EQ(d->shownText(), QStringLiteral("Выберите принтер"));
  d->open();
  drainEvents();
  ASSERT_NE(d->list(), nullptr);
  // Index 1 is the item with value "b": the callback gets the value, the closed control shows the
  // title, and the list is gone once events are drained.
  d->choose(1);
  drainEvents();
  EXPECT_EQ(chosen, QStringLiteral("b"));
  EXPECT_EQ(d->shownText(), QStringLiteral("Второй"));
  EXPECT_EQ(d->list(), nullptr);
}

}  // namespace
