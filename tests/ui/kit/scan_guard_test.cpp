// A scanner is told from a person by the times of the keys alone, also when
// a scanner pauses inside a code or the loop was held up while it typed; in
// a dialog a person's keys are typed as they were, in their order, a moment
// after they were pressed, and a scan types nothing, ends nothing and leaves
// no key of its own behind.

#include "tests/support/fake_time.h"
#include "tests/ui/key_script.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/kit/scan_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// ---------- the rule ----------

struct BurstCase {
  const char* name;
  const char* keys;
  int every;                                 // ms between keys, and before the end key
  std::vector<std::pair<size_t, int>> gaps;  // other gaps: before key i, or before the end key at i = length
  std::vector<size_t> late;                  // keys (the end key at i = length) the loop was held up before
  const char* code;                          // what the end key ends, "" for no scan
};

// GoogleTest picks this up by overload and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class Burst : public ::testing::TestWithParam<BurstCase> {};

// Builds the time of each key from the gaps and feeds the keys to the burst one by one. With a gap
// of 60 before key 9 and 8 elsewhere, key 8 comes at 50064, key 9 at 50124, key 12 at 50148 and
// the end key at 50156.
TEST_P(Burst, is_a_scan_by_the_times_of_its_keys) {
  const BurstCase& c = GetParam();
  ScanBurst burst;
  const QString keys = QString::fromUtf8(c.keys);
  // The first entry for an index wins, and an index without one gets the usual gap. The index
  // equal to the length stands for the end key.
  auto gapBefore = [&](size_t i) {
    for (const auto& [at, ms] : c.gaps)
      if (at == i) return ms;
    return c.every;
  };
  auto late = [&](size_t i) { return std::find(c.late.begin(), c.late.end(), i) != c.late.end(); };
  // Signed and well above zero, so a negative gap can set the clock back without wrapping around.
  qint64 t = 50000;
  for (qsizetype i = 0; i < keys.size(); ++i) {
    if (i > 0) t += gapBefore(size_t(i));
    burst.key(QString(keys[i]), quint64(t), late(size_t(i)));
  }
  t += gapBefore(size_t(keys.size()));
  EXPECT_EQ(burst.end(quint64(t), late(size_t(keys.size()))).value_or(QString()), QString::fromUtf8(c.code));
}

// Thirteen digits: the keys have the indexes 0 to 12 and the end key has 13, which the gaps and
// late lists below rely on.
constexpr const char* kCode = "4600000000017";

// The cases hold the limits from both sides. Gaps of 40 ms still run on; a longer pause may be 120
// ms but not 131, two of them fit in a code, and six keys are the fewest. With pauses before keys
// 3, 6 and 9 only the last two can stay inside, so the code starts at key 3 and keeps ten of its
// thirteen digits. A gap of 200 ms before key 9 is forgiven when the keys from there on are marked
// late, and breaks the code when they are not.
INSTANTIATE_TEST_SUITE_P(
    Keys, Burst,
    ::testing::Values(
        BurstCase{"scanner", kCode, 8, {}, {}, kCode},
        BurstCase{"a_pause_before_the_tenth_key", kCode, 8, {{9, 60}}, {}, kCode},
        BurstCase{"two_pauses", kCode, 8, {{3, 50}, {9, 120}}, {}, kCode},
        BurstCase{"a_pause_after_the_first_key", kCode, 8, {{1, 120}}, {}, kCode},
        BurstCase{"a_pause_before_the_end", kCode, 8, {{13, 100}}, {}, kCode},
        BurstCase{"keys_right_at_the_gap_go_on", "460001", 40, {}, {}, "460001"},
        BurstCase{"a_third_pause_leaves_the_keys_before_the_first_out", kCode, 8, {{3, 60}, {6, 60}, {9, 60}}, {},
                  "0000000017"},
        BurstCase{"a_pause_longer_than_a_scanners_ends_what_came_before", kCode, 8, {{9, 131}}, {}, ""},
        BurstCase{"an_end_key_after_a_long_pause_is_a_persons", kCode, 8, {{13, 131}}, {}, ""},
        BurstCase{"a_held_up_loop_stamping_handled_times", kCode, 8, {{9, 200}, {10, 0}, {11, 0}, {12, 0}, {13, 0}},
                  {9, 10, 11, 12, 13}, kCode},
        BurstCase{"a_held_up_loop_stamping_typed_times", kCode, 8, {}, {9, 10, 11, 12, 13}, kCode},
        BurstCase{"the_same_pause_with_a_free_loop_was_real", kCode, 8, {{9, 200}}, {}, ""},
        BurstCase{"every_key_at_one_time", kCode, 0, {}, {}, kCode},
        BurstCase{"five_quick_keys_are_too_few", "46000", 8, {}, {}, ""},
        BurstCase{"six_quick_keys_are_a_scan", "460001", 8, {}, {}, "460001"},
        BurstCase{"person", "1500,50", 150, {}, {}, ""},
        BurstCase{"person_typing_a_code", "460000", 150, {}, {}, ""},
        BurstCase{"quick_person_on_a_numpad", "1200", 60, {}, {}, ""},
        BurstCase{"quick_person", "1500,50", 60, {{1, 50}, {2, 80}, {4, 75}, {6, 55}}, {}, ""},
        BurstCase{"quick_person_rolling_keys", "1500,50", 70, {{1, 30}, {3, 25}, {5, 35}}, {}, ""},
        BurstCase{"person_on_the_numeric_pad", "1500,50", 95, {{2, 110}, {5, 30}}, {}, ""},
        BurstCase{"after_typing_the_quick_run_is_the_code", "124600017", 8, {{1, 150}, {2, 150}}, {}, "4600017"},
        BurstCase{"a_time_that_goes_back_starts_again", "4600000", 8, {{6, -3000}}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The last digit comes at 1104 and the end key at 1112. Keys at 1120 and 1128 still belong to the
// scan, the one at 1528 does not.
TEST(BurstEnd, the_keys_a_scanner_sends_after_its_end_belong_to_the_scan) {
  ScanBurst burst;
  quint64 t = 1000;
  for (QChar c : QString::fromLatin1(kCode)) burst.key(QString(c), t += 8);
  ASSERT_TRUE(burst.end(t += 8).has_value());
  EXPECT_TRUE(burst.trailing(t += 8));    // a line feed
  EXPECT_TRUE(burst.trailing(t += 8));    // and a Tab
  EXPECT_FALSE(burst.trailing(t += 400)); // a person's Enter, long after
}

// The key at 1158 is only 8 ms after the Enter, but that Enter ended no scan, so there is nothing
// for it to trail.
TEST(BurstEnd, nothing_trails_a_persons_enter) {
  ScanBurst burst;
  burst.key(QStringLiteral("5"), 1000);
  EXPECT_FALSE(burst.end(1150).has_value());
  EXPECT_FALSE(burst.trailing(1158));
}

// ---------- the guard in a dialog ----------

class GuardedField : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Made before the dialog and dropped last in TearDown, so the dialog and its task live
    // entirely on the fake time.
    time_ = std::make_unique<FakeTime>();
    auto* page = new QWidget;
    layers_ = show(page);
    dialog_ = new Dialog(QStringLiteral("Окно"), 400);
    field_ = new QLineEdit;
    other_ = new QLineEdit;
    dialog_->body()->addWidget(field_);
    dialog_->body()->addWidget(other_);
    dialog_->setFocusTarget(field_);
    // The text is taken at the moment of the signal, which shows whether keys held back reached
    // the field before the Enter did.
    QObject::connect(field_, &QLineEdit::returnPressed, [this] { entered_.push_back(field_->text()); });
    task_.emplace(Dialog::exec(page, dialog_));
    drainEvents();
    // The tests read what field_ received, so it needs the focus before the first key; a failure
    // here skips the test body.
    ASSERT_EQ(QApplication::focusWidget(), field_);
  }
  // The dialog is finished first and the events drained, so that the awaiting task can end before
  // it is dropped. A test may already have closed the dialog, hence the check for null.
  void TearDown() override {
    if (Dialog* d = Dialog::top(layers_->page())) d->finish();
    drainEvents();
    task_.reset();
    UiTest::TearDown();
    time_.reset();
  }
  // The time is only the event's stamp. This does not advance the fake time, so a test that waits
  // for a held key to be released has to do that itself.
  void key(quint64 t, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    windowKey(window, t, key, text, mods);
  }
  // Each script starts 10000 ms after the time the last one returned, so two scripts never look
  // like one run. The advance afterwards lets keys that are still held back come out before the
  // test looks.
  void playKeys(const KeyScript& s) {
    t_ = play(window, time_.get(), s, t_ + 10000);
    time_->advance(kit::kScanPause * 4);
  }
  // Needs the dialog to have a child of this name at all times, shown or hidden.
  bool noticeShown() const { return dialog_->findChild<QWidget*>(QStringLiteral("scanNotice"))->isVisible(); }

  std::unique_ptr<FakeTime> time_;
  Layers* layers_ = nullptr;
  Dialog* dialog_ = nullptr;
  QLineEdit* field_ = nullptr;
  QLineEdit* other_ = nullptr;
  std::vector<QString> entered_;  // the field's text at each Enter it got
  std::optional<QCoro::Task<void>> task_;
  quint64 t_ = 1000;
};

// Checks both sides of the limit: one millisecond short of the pause the field is still empty, at
// the full pause the 5 is there.
TEST_F(GuardedField, a_persons_key_is_typed_once_no_key_follows_within_a_scanners_pause) {
  key(1000, Qt::Key_5, QStringLiteral("5"));
  time_->advance(kit::kScanPause - async::ms(1));
  EXPECT_EQ(field_->text(), QString());
  time_->advance(async::ms(1));
  EXPECT_EQ(field_->text(), QStringLiteral("5"));
}

TEST_F(GuardedField, keys_held_back_go_before_the_key_that_ends_them) {
  // Two quick keys, then a correction: the keys arrive in the order typed.
  key(1000, Qt::Key_1, QStringLiteral("1"));
  key(1020, Qt::Key_2, QStringLiteral("2"));
  // This comes 150 ms after the 2, and its stamp alone must release the held keys, as the fake
  // time is not advanced here. Had the Backspace overtaken them, the field would read "12".
  key(1170, Qt::Key_Backspace, QStringLiteral("\b"));
  EXPECT_EQ(field_->text(), QStringLiteral("1"));
}

// The characters fall 8 ms apart, at 1004, 1012 and so on to 1044, with Return at 1052. Six is the
// fewest that make a scan, so the Shift presses in between must not break the run.
TEST_F(GuardedField, a_scan_of_capitals_is_held_back_with_its_shift_and_refused) {
  quint64 t = 1000;
  for (QChar c : QStringLiteral("AB1234")) {
    const bool capital = c.isLetter();
    if (capital) key(t, Qt::Key_Shift, QString(), Qt::ShiftModifier);
    // Qt's key codes for capital letters and digits equal their character codes, so the character
    // can serve as the key.
    key(t += 4, c.unicode(), QString(c), capital ? Qt::ShiftModifier : Qt::NoModifier);
    t += 4;
  }
  key(t + 4, Qt::Key_Return, QStringLiteral("\r"));
  time_->advance(kit::kScanPause);
  EXPECT_EQ(field_->text(), QString());
  EXPECT_TRUE(noticeShown());
  EXPECT_EQ(Dialog::top(layers_->page()), dialog_);
}

// The opposite of the refusal in GuardedScan: the old text is replaced rather than added to, the
// Enter gets through exactly once, and no notice appears.
TEST_F(GuardedField, a_scan_takes_the_place_of_what_a_field_that_takes_scans_held) {
  kit::takeScans(field_);
  field_->setText(QStringLiteral("Ко"));
  playKeys(KeyScript::typed(QString::fromLatin1(kCode), 8, {{9, 60}}));
  EXPECT_EQ(field_->text(), QString::fromLatin1(kCode));
  EXPECT_EQ(entered_, std::vector<QString>{QString::fromLatin1(kCode)});
  EXPECT_FALSE(noticeShown());
}

// How a scan ends, and what its scanner sends after it.
class GuardedScan : public GuardedField, public ::testing::WithParamInterface<KeysCase> {};

// The field starts with "12" so that both a typed digit and a cleared field would show. The focus
// check catches a Tab that slipped through, the last check an Enter that closed the dialog.
TEST_P(GuardedScan, types_nothing_ends_nothing_and_stays_where_it_was) {
  field_->setText(QStringLiteral("12"));
  playKeys(GetParam().keys);
  EXPECT_EQ(field_->text(), QStringLiteral("12"));
  // The message is built only when the check fails, and then entered_ has a first element to read.
  EXPECT_TRUE(entered_.empty()) << "the field got Enter with \"" << entered_.front().toStdString() << '"';
  EXPECT_EQ(QApplication::focusWidget(), field_);
  EXPECT_TRUE(noticeShown());
  EXPECT_EQ(Dialog::top(layers_->page()), dialog_);
}

KeyScript scan() { return KeyScript::typed(QString::fromLatin1(kCode), 8); }
// The loop is held up at key 9 for 200 ms. The flags choose whether the wait or the keys are
// handled first, and whether the keys carry the times they were handled or typed.
KeyScript heldUp(bool lateWaitFirst, bool handledTimes) {
  return scan().holdUp(HeldUp{9, 200, lateWaitFirst, handledTimes});
}

// A script from typed() ends with Enter unless withoutEnter() takes it off, so "cr_lf" has two
// Returns and "tab" ends with the Tab alone. Ctrl+J is the control character for a line feed.
INSTANTIATE_TEST_SUITE_P(
    Ends, GuardedScan,
    ::testing::Values(KeysCase{"enter", scan()},
                      KeysCase{"cr_lf", scan().then(Qt::Key_Return, QStringLiteral("\r"), 8)},
                      KeysCase{"cr_and_line_feed_typed_as_ctrl_j",
                              scan().then(Qt::Key_J, QStringLiteral("\n"), 8, Qt::ControlModifier)},
                      KeysCase{"cr_tab", scan().then(Qt::Key_Tab, QStringLiteral("\t"), 8)},
                      KeysCase{"tab", scan().withoutEnter().then(Qt::Key_Tab, QStringLiteral("\t"), 8)},
                      KeysCase{"a_pause_inside", KeyScript::typed(QString::fromLatin1(kCode), 8, {{9, 60}})},
                      KeysCase{"two_pauses_inside",
                              KeyScript::typed(QString::fromLatin1(kCode), 8, {{1, 120}, {9, 50}})},
                      KeysCase{"a_held_up_loop_typed_times_wait_first", heldUp(true, false)},
                      KeysCase{"a_held_up_loop_typed_times_keys_first", heldUp(false, false)},
                      KeysCase{"a_held_up_loop_handled_times_wait_first", heldUp(true, true)},
                      KeysCase{"a_held_up_loop_handled_times_keys_first", heldUp(false, true)}),
    [](const auto& info) { return std::string(info.param.name); });

// A person types "1500,50" and Enter: the field holds it when Enter comes.
class GuardedPerson : public GuardedField, public ::testing::WithParamInterface<KeysCase> {};

// One exact entry proves three things: no key was lost or doubled, the Enter came once, and it
// came after the last digit.
TEST_P(GuardedPerson, types_as_ever) {
  playKeys(GetParam().keys);
  EXPECT_EQ(entered_, std::vector<QString>{QStringLiteral("1500,50")});
  EXPECT_FALSE(noticeShown());
}

// The rolling and numeric pad cases contain gaps of 25 and 30 ms, as short as a scanner's, among
// longer ones; such single quick pairs must not turn a person into a scan. In the last case the
// hold-up bunches keys that were typed 150 ms apart.
INSTANTIATE_TEST_SUITE_P(
    Speeds, GuardedPerson,
    ::testing::Values(KeysCase{"slow", KeyScript::typed(QStringLiteral("1500,50"), 300)},
                      KeysCase{"steady", KeyScript::typed(QStringLiteral("1500,50"), 150)},
                      KeysCase{"quick", KeyScript::typed(QStringLiteral("1500,50"), 60, {{1, 50}, {2, 80}, {4, 75}})},
                      KeysCase{"quick_rolling_keys",
                                 KeyScript::typed(QStringLiteral("1500,50"), 70, {{1, 30}, {3, 25}})},
                      KeysCase{"numeric_pad",
                                 KeyScript::keypad(QStringLiteral("1500,50"), {95, 30, 110, 90, 85, 100, 120})},
                      KeysCase{"while_the_loop_is_held_up", KeyScript::typed(QStringLiteral("1500,50"), 150)
                                                                   .holdUp(HeldUp{3, 500, false, false})}),
    [](const auto& info) { return std::string(info.param.name); });

// Repeats come 33 ms apart, within the gap of a scanner, yet must all be typed: "10" and four more
// zeros make "100000".
TEST_F(GuardedField, a_key_held_down_repeats_as_typed) {
  KeyScript keys = KeyScript::typed(QStringLiteral("10"), 150).withoutEnter();
  for (int i = 0; i < 4; ++i) {
    // The first repeat waits 500 ms, as a held key does before it starts to repeat.
    keys.strokes.push_back(Stroke{Qt::Key_0, QStringLiteral("0"), i == 0 ? 500 : 33});
    keys.strokes.back().repeat = true;
  }
  keys.then(Qt::Key_Return, QStringLiteral("\r"), 200);
  playKeys(keys);
  EXPECT_EQ(entered_, std::vector<QString>{QStringLiteral("100000")});
}

// The counterpart of the "tab" case above: 150 ms after the last digit the Tab is the person's
// own, so the digits stay and the focus moves.
TEST_F(GuardedField, a_tab_after_a_persons_keys_moves_on) {
  playKeys(KeyScript::typed(QStringLiteral("120"), 150).withoutEnter().then(Qt::Key_Tab, QStringLiteral("\t"), 150));
  EXPECT_EQ(field_->text(), QStringLiteral("120"));
  EXPECT_EQ(QApplication::focusWidget(), other_);
}

}  // namespace
