/*
 * Checks how a Numpad turns physical and on-screen keys into callbacks. Physical keys are sent to
 * the window and not to the pad, so a pad with hardware set has to pick them up from there, yet
 * give way to a focused text field and to a dialog pushed above it. The callbacks append to a
 * local string or list, which is compared with what should have arrived. A table covers single
 * presses; separate tests cover focus, layers and taps.
 */
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/layers.h"
#include "ui/kit/numpad.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// One key press and its expected result. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct HwCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  const char* text;
  bool repeat;
  bool allowDecimal;
  const char* sent;  // what reached onKey, "E" for Enter, "T" for Tab, "" for nothing
};

class NumpadKeys : public UiTest, public ::testing::WithParamInterface<HwCase> {};

// The three callbacks write into one string, so it shows both which of them ran and how often: an
// Enter handled twice would read "EE".
TEST_P(NumpadKeys, take_the_keyboard_by_the_rules) {
  const HwCase& c = GetParam();
  QString sent;
  Numpad::Options o;
  o.onKey = [&sent](const QString& k) { sent += k; };
  o.onEnter = [&sent] { sent += QLatin1Char('E'); };
  o.onTab = [&sent] { sent += QLatin1Char('T'); };
  o.allowDecimal = c.allowDecimal;
  o.hardware = true;
  auto* pad = new Numpad(o);
  show(pad);
  pressKey(window, c.key, c.mods, QString::fromUtf8(c.text), c.repeat);
  EXPECT_EQ(sent, QString::fromUtf8(c.sent));
}

const auto kNone = Qt::NoModifier;

// Digits and Backspace repeat while held, Enter and Tab do not. A comma is sent as ".", and the
// keypad's decimal key must work from its key code, as its text is empty. Ctrl and Alt turn a
// digit away, but the keypad modifier is no obstacle.
INSTANTIATE_TEST_SUITE_P(
    Numpad, NumpadKeys,
    ::testing::Values(HwCase{"digit", Qt::Key_7, kNone, "7", false, true, "7"},
                      HwCase{"digit_repeats", Qt::Key_7, kNone, "7", true, true, "7"},
                      HwCase{"backspace_repeats", Qt::Key_Backspace, kNone, "", true, true, "<"},
                      HwCase{"comma_is_point", Qt::Key_Comma, kNone, ",", false, true, "."},
                      HwCase{"keypad_decimal", Qt::Key_Period, Qt::KeypadModifier, "", false, true, "."},
                      HwCase{"point_refused_without_decimals", Qt::Key_Period, kNone, ".", false, false, ""},
                      HwCase{"enter_once", Qt::Key_Return, kNone, "\r", false, true, "E"},
                      HwCase{"keypad_enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", false, true, "E"},
                      HwCase{"held_enter_fires_once", Qt::Key_Return, kNone, "\r", true, true, ""},
                      HwCase{"tab", Qt::Key_Tab, kNone, "\t", false, true, "T"},
                      HwCase{"held_tab_fires_once", Qt::Key_Tab, kNone, "\t", true, true, ""},
                      HwCase{"ctrl_digit_left_to_shortcuts", Qt::Key_2, Qt::ControlModifier, "2", false, true, ""},
                      HwCase{"alt_digit", Qt::Key_2, Qt::AltModifier, "2", false, true, ""},
                      HwCase{"escape_passes_on", Qt::Key_Escape, kNone, "", false, true, ""}),
    [](const auto& info) { return info.param.name; });

class NumpadTest : public UiTest {};

// onEnter stays unset here; the Return must not reach onKey as text instead.
TEST_F(NumpadTest, without_enter_action_enter_is_left_to_the_screen) {
  QString sent;
  Numpad::Options o;
  o.onKey = [&sent](const QString& k) { sent += k; };
  o.hardware = true;
  show(new Numpad(o));
  pressKey(window, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_TRUE(sent.isEmpty());
}

// The field and the pad share one page, so focus alone decides who gets the 5.
TEST_F(NumpadTest, a_focused_text_field_gets_the_digits) {
  QString sent;
  auto* page = new QWidget;
  auto* l = new QVBoxLayout(page);
  auto* field = new QLineEdit(page);
  l->addWidget(field);
  Numpad::Options o;
  o.onKey = [&sent](const QString& k) { sent += k; };
  o.hardware = true;
  l->addWidget(new Numpad(o, page));
  show(page);
  field->setFocus();
  pressKey(window, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(field->text(), QStringLiteral("5"));
}

// Both pads have hardware set and exist at the same time. The 3 must reach only the upper one, and
// after the pop the lower one must hear the 4 without being set up again.
TEST_F(NumpadTest, a_dialog_over_the_keypad_takes_it_off_the_keyboard) {
  QString under, over;
  Numpad::Options lower;
  lower.onKey = [&under](const QString& k) { under += k; };
  lower.hardware = true;
  Layers* layers = show(new Numpad(lower));
  auto* dialog = new QWidget;
  auto* l = new QVBoxLayout(dialog);
  Numpad::Options upper;
  upper.onKey = [&over](const QString& k) { over += k; };
  upper.hardware = true;
  l->addWidget(new Numpad(upper, dialog));
  layers->push(dialog);
  drainEvents();
  pressKey(window, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
  EXPECT_TRUE(under.isEmpty());
  EXPECT_EQ(over, QStringLiteral("3"));
  layers->pop(dialog);
  drainEvents();
  pressKey(window, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
  EXPECT_EQ(under, QStringLiteral("4"));
}

TEST_F(NumpadTest, on_screen_keys_send_their_text_and_never_take_focus) {
  // A list keeps the presses apart: "00" from one key differs from two presses of "0".
  QStringList sent;
  Numpad::Options o;
  o.onKey = [&sent](const QString& k) { sent << k; };
  o.allowDecimal = false;
  auto* pad = new Numpad(o);
  show(pad);
  // The keys are found by object name, "key_" plus the text they send; without decimals the point
  // key is not even built.
  EXPECT_EQ(pad->findChild<QWidget*>(QStringLiteral("key_.")), nullptr);
  for (const char* name : {"key_00", "key_0", "key_<", "key_9"}) {
    QWidget* key = pad->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(key, nullptr) << name;
    EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
    tap(key, QPointF(5, 5));
  }
  EXPECT_EQ(sent, (QStringList{QStringLiteral("00"), QStringLiteral("0"), QStringLiteral("<"), QStringLiteral("9")}));
}

}  // namespace
