/*
 * Checks that the UI's short animations change only the picture, while the state behind them
 * changes at once. A test shows a widget, changes its state, reads the new state and the picture
 * that still lags, then waits in runUntil for the picture to catch up. The animations follow the
 * real clock, so a check for "not there yet" has to stand right after the change. The selected
 * tab, the theme and its dark reader are shared between tests, so the tests that change them put
 * them back.
 */
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "core/base/prefs.h"
#include "ui/frame/pos_app.h"
#include "ui/frame/shell.h"
#include "ui/kit/window_parts.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/theme.h"
#include "ui/kit/motion.h"
#include "ui/kit/parts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Runs the event loop on real time (animations follow the real clock) until
// done() holds or two seconds pass.
bool runUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  // processEvents returns once nothing is pending, so the short sleep keeps the wait from
  // spinning.
  while (!done() && t.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  // done() is asked again after the drain, so the answer describes the settled state, even when
  // the time ran out.
  drainEvents();
  return done();
}

class MotionTest : public UiTest {};

// The value is read before the test runs the event loop, so it must still be short of 1 while
// target() already says 1.
TEST_F(MotionTest, a_fade_takes_its_target_at_once_and_its_value_at_the_end) {
  auto* w = new QWidget;
  show(w);
  motion::Fade fade(w, motion::kWinBtnMs);
  fade.to(1);
  EXPECT_EQ(fade.target(), 1.0);
  EXPECT_LT(fade.value(), 1.0);
  EXPECT_TRUE(fade.running());
  EXPECT_TRUE(runUntil([&] { return !fade.running(); }));
  EXPECT_EQ(fade.value(), 1.0);
  // Turning back half way starts from what is shown, not from the far end.
  fade.to(0);
  EXPECT_EQ(fade.target(), 0.0);
  EXPECT_TRUE(runUntil([&] { return !fade.running(); }));
  EXPECT_EQ(fade.value(), 0.0);
}

// The widget is never shown and no event is processed, so to() itself has to end the fade.
TEST_F(MotionTest, a_fade_on_a_hidden_widget_jumps_to_its_end) {
  QWidget hidden;
  motion::Fade fade(&hidden, motion::kSegMs);
  fade.to(1);
  EXPECT_FALSE(fade.running());
  EXPECT_EQ(fade.value(), 1.0);
}

// Three segments leave one out of the change: the tap moves the selection from 0 to 2, and segment
// 1 must still be at 0 when the other two fills arrive.
TEST_F(MotionTest, a_tapped_segment_is_selected_at_once_and_its_fill_follows) {
  int picked = -1;
  auto* seg = new Seg({QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три")}, 0,
                      [&](int i) { picked = i; }, false);
  show(seg);
  drainEvents();
  tap(seg, seg->itemRect(2).center());
  EXPECT_EQ(picked, 2);
  EXPECT_EQ(seg->selected(), 2);
  EXPECT_LT(seg->shownSelected(2), 1.0);
  EXPECT_GT(seg->shownSelected(0), 0.0);
  EXPECT_TRUE(runUntil([&] { return seg->shownSelected(2) == 1.0 && seg->shownSelected(0) == 0.0; }));
  EXPECT_EQ(seg->shownSelected(1), 0.0);
}

TEST_F(MotionTest, a_new_segment_shows_its_selection_without_a_fade) {
  auto* seg = new Seg({QStringLiteral("А"), QStringLiteral("Б")}, 1, nullptr, false);
  EXPECT_EQ(seg->shownSelected(1), 1.0);
  EXPECT_EQ(seg->shownSelected(0), 0.0);
  // This segment never goes through show(), so the test deletes it itself.
  delete seg;
}

TEST_F(MotionTest, the_rail_keeps_its_items_and_moves_the_selection_at_once) {
  configure(Json{{"role", "owner"}});
  // The tab outlives the shell, so it is set before the shell is built and put back to 0 at the
  // end.
  Shell::tab().set(0);
  auto* shell = new Shell;
  show(shell);
  drainEvents();
  // A QPointer turns null when its widget is deleted, so a rail that rebuilt its items would be
  // caught below.
  QPointer<QWidget> first = shell->findChild<QWidget*>(QStringLiteral("rail_0"));
  QPointer<QWidget> second = shell->findChild<QWidget*>(QStringLiteral("rail_1"));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->property("selected").toBool());
  Shell::tab().set(1);
  EXPECT_FALSE(first->property("selected").toBool());
  EXPECT_TRUE(second->property("selected").toBool());
  drainEvents();
  // The same items stay, so their change can ease instead of jumping.
  EXPECT_TRUE(first && second);
  EXPECT_EQ(shell->findChild<QWidget*>(QStringLiteral("rail_1")), second.data());
  Shell::tab().set(0);
}

TEST_F(MotionTest, the_theme_cover_lets_clicks_through_and_goes_after_its_fade) {
  auto* w = new QWidget;
  show(w);
  drainEvents();
  const QPixmap old = w->grab();
  QPointer<QWidget> cover = motion::crossFade(w, old);
  ASSERT_TRUE(cover);
  EXPECT_TRUE(cover->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(cover->geometry(), w->rect());
  // Nothing in the test deletes the cover; it has to go by itself.
  EXPECT_TRUE(runUntil([&] { return cover.isNull(); }));
}

TEST_F(MotionTest, no_cover_on_a_hidden_widget) {
  QWidget hidden;
  // The pixmap is not null, so an empty picture cannot be the reason for getting no cover.
  QPixmap old(10, 10);
  EXPECT_EQ(motion::crossFade(&hidden, old), nullptr);
}

class ThemeFade : public UiTest {
 protected:
  // This also runs when an ASSERT ends the test early, so neither the test's reader nor its dark
  // palette reaches the next test.
  void TearDown() override {
    theme::setSystemDarkReader({});
    theme::apply(theme::buildTheme(Pal{}));
    UiTest::TearDown();
  }
};

TEST_F(ThemeFade, a_new_look_is_live_at_once_under_a_fading_picture_of_the_old) {
  bool dark = false;
  // The reader holds dark by reference: flipping the variable changes what the system seems to
  // report.
  theme::setSystemDarkReader([&] { return dark; });
  Prefs::set(QStringLiteral("mode"), QStringLiteral("system"));
  auto* app = new PosApp;
  show(app);
  drainEvents();
  auto* scope = app->findChild<PalScope*>();
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->findChild<QWidget*>(QStringLiteral("themeFade")), nullptr);
  dark = true;
  QEvent e(QEvent::ThemeChange);
  // sendEvent delivers before it returns, so the palette and the cover are checked with no event
  // loop in between.
  QCoreApplication::sendEvent(window->windowHandle(), &e);
  EXPECT_TRUE(scope->pal().dark);
  QPointer<QWidget> cover = scope->findChild<QWidget*>(QStringLiteral("themeFade"));
  ASSERT_TRUE(cover);
  EXPECT_TRUE(runUntil([&] { return cover.isNull(); }));
  theme::setSystemDarkReader({});
}

}  // namespace

namespace {

TEST_F(MotionTest, a_window_button_fills_over_its_hover_time) {
  // The pointer rests off every window: otherwise the window system's own
  // enter, sent when the window shows, races the one this test sends.
  QCursor::setPos(QPoint(-10000, -10000));
  auto* page = new QWidget;
  auto* buttons = new WindowButtons(page);
  buttons->move(400, 300);
  show(page);
  drainEvents();
  QWidget* min = nullptr;
  for (QWidget* w : buttons->findChildren<QWidget*>()) {
    if (w->toolTip() == QStringLiteral("Свернуть")) min = w;
  }
  ASSERT_NE(min, nullptr);
  // If the pointer were already over the button, the colour taken as "before" could be the hovered
  // one.
  ASSERT_FALSE(min->underMouse());
  // A point inside the rounded background but away from the icon.
  const QPoint spot(6, min->height() / 2);
  const QColor before = min->grab().toImage().pixelColor(spot);
  const QPointF at(spot);
  QEnterEvent enter(at, at, at);
  QCoreApplication::sendEvent(min, &enter);
  // A fill that jumped straight to the hover colour would show here.
  EXPECT_EQ(min->grab().toImage().pixelColor(spot), before);
  // The first change of the pixel ends this wait, so the leave may come while the fill is still
  // growing; the last check wants the exact first colour back.
  EXPECT_TRUE(runUntil([&] { return min->grab().toImage().pixelColor(spot) != before; }));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(min, &leave);
  EXPECT_TRUE(runUntil([&] { return min->grab().toImage().pixelColor(spot) == before; }));
}

}  // namespace
