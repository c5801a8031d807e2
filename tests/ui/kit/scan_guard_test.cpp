// A scanner is told from a person by the times of the keys alone; in a
// dialog a person's keys are typed as they were, in their order, a moment
// after they were pressed.

#include "tests/support/fake_time.h"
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
  std::vector<int> gaps;  // ms before each key after the first, then before Enter; the last repeats
  const char* code;           // what Enter ends, "" for no scan
};

void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, is_a_scan_by_the_times_of_its_keys) {
  const BurstCase& c = GetParam();
  ScanBurst burst;
  const QString keys = QString::fromUtf8(c.keys);
  qint64 t = 5000;
  auto gap = [&](qsizetype i) { return c.gaps[std::min<size_t>(size_t(i), c.gaps.size() - 1)]; };
  for (qsizetype i = 0; i < keys.size(); ++i) {
    if (i > 0) t += gap(i - 1);
    burst.key(QString(keys[i]), quint64(t));
  }
  t += gap(keys.size() - 1);
  EXPECT_EQ(burst.enter(quint64(t)).value_or(QString()), QString::fromUtf8(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Burst,
    ::testing::Values(BurstCase{"scanner", "4600000000017", {8}, "4600000000017"},
                      BurstCase{"person", "460000", {150}, ""},
                      BurstCase{"quick_person_on_a_numpad", "1200", {60}, ""},
                      BurstCase{"five_quick_keys_are_too_few", "46000", {8}, ""},
                      BurstCase{"six_quick_keys_are_a_scan", "460001", {8}, "460001"},
                      BurstCase{"keys_right_at_the_gap_go_on", "460001", {40}, "460001"},
                      BurstCase{"one_key_past_the_gap_breaks_the_run", "46000017", {8, 8, 41, 8}, ""},
                      BurstCase{"an_enter_past_the_gap_is_a_persons", "4600000000017", {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 41}, ""},
                      BurstCase{"after_typing_the_quick_run_is_the_code", "124600017", {150, 150, 8}, "4600017"},
                      BurstCase{"a_time_that_goes_back_starts_again", "4600000", {8, 8, 8, 8, 8, -3000, 8}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------- the guard in a dialog ----------

class GuardedField : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    time_ = std::make_unique<FakeTime>();
    auto* page = new QWidget;
    layers_ = show(page);
    dialog_ = new Dialog(QStringLiteral("Окно"), 400);
    field_ = new QLineEdit;
    dialog_->body()->addWidget(field_);
    dialog_->setFocusTarget(field_);
    task_.emplace(Dialog::exec(page, dialog_));
    drainEvents();
    ASSERT_EQ(QApplication::focusWidget(), field_);
  }
  void TearDown() override {
    if (Dialog* d = Dialog::top(layers_->page())) d->finish();
    drainEvents();
    task_.reset();
    UiTest::TearDown();
    time_.reset();
  }
  void key(quint64 t, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    windowKey(window, t, key, text, mods);
  }
  bool noticeShown() const { return dialog_->findChild<QWidget*>(QStringLiteral("scanNotice"))->isVisible(); }

  std::unique_ptr<FakeTime> time_;
  Layers* layers_ = nullptr;
  Dialog* dialog_ = nullptr;
  QLineEdit* field_ = nullptr;
  std::optional<QCoro::Task<void>> task_;
};

TEST_F(GuardedField, a_persons_key_is_typed_once_no_quicker_key_follows) {
  key(1000, Qt::Key_5, QStringLiteral("5"));
  EXPECT_EQ(field_->text(), QString());
  time_->advance(kit::kScanGap);
  EXPECT_EQ(field_->text(), QStringLiteral("5"));
}

TEST_F(GuardedField, keys_held_back_go_before_the_key_that_ends_them) {
  // Two quick keys, then a correction: the keys arrive in the order typed.
  key(1000, Qt::Key_1, QStringLiteral("1"));
  key(1020, Qt::Key_2, QStringLiteral("2"));
  key(1170, Qt::Key_Backspace, QStringLiteral("\b"));
  EXPECT_EQ(field_->text(), QStringLiteral("1"));
}

TEST_F(GuardedField, a_scan_of_capitals_is_held_back_with_its_shift_and_refused) {
  quint64 t = 1000;
  for (QChar c : QStringLiteral("AB1234")) {
    const bool capital = c.isLetter();
    if (capital) key(t, Qt::Key_Shift, QString(), Qt::ShiftModifier);
    key(t += 4, c.unicode(), QString(c), capital ? Qt::ShiftModifier : Qt::NoModifier);
    t += 4;
  }
  key(t + 4, Qt::Key_Return, QStringLiteral("\r"));
  time_->advance(kit::kScanGap);
  EXPECT_EQ(field_->text(), QString());
  EXPECT_TRUE(noticeShown());
  EXPECT_EQ(Dialog::top(layers_->page()), dialog_);
}

TEST_F(GuardedField, a_field_that_takes_scans_gets_them_as_typed) {
  kit::takeScans(field_);
  typeIntoWindow(window, QStringLiteral("460001"), 1000, 8);
  EXPECT_EQ(field_->text(), QStringLiteral("460001"));
  EXPECT_FALSE(noticeShown());
}

}  // namespace
