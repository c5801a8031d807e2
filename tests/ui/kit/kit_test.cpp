/*
 * Drives the kit's parts and checks what a user would meet: texts, colours, keyboard focus,
 * painted pixels and the answers of dialogs. Many tests are tables of named cases run through one
 * body. A question or a dialog runs as a coroutine that writes its outcome into a local of the
 * test: drainEvents lets it appear, a key or click ends it, and another drainEvents lets the
 * coroutine go on before the outcome is read. Painting tests render into an image in memory and
 * read its pixels back.
 */
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/parts.h"
#include "ui/kit/style.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPainter>
#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct KeyCase {
  const char* name;
  const char* text;
  const char* key;
  int maxDec;
  // The whole text after the key; a refused key gives the text back as it was.
  const char* result;
};

class ApplyKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ApplyKey, edits_the_number_text) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(kit::applyKey(QString::fromUtf8(c.text), QString::fromUtf8(c.key), c.maxDec), QString::fromUtf8(c.result));
}

// The limit is twelve digits, the point not counted: "1234567890.1" holds eleven and takes one
// more. "00" is taken or refused as a whole, so eleven digits stay eleven rather than grow to
// twelve. A lone zero gives way to a single digit but not to "00", and with no decimals allowed
// the point itself still goes in while the digit after it does not.
INSTANTIATE_TEST_SUITE_P(
    Common, ApplyKey,
    ::testing::Values(KeyCase{"zero_into_empty", "", "0", 2, "0"}, KeyCase{"zero_onto_zero", "0", "0", 2, "0"},
                      KeyCase{"digit_replaces_lone_zero", "0", "7", 2, "7"},
                      KeyCase{"double_zero_appends_to_zero", "0", "00", 2, "000"},
                      KeyCase{"point_into_empty", "", ".", 2, "0."},
                      KeyCase{"second_point_refused", "1.5", ".", 2, "1.5"},
                      KeyCase{"third_decimal_refused", "12.34", "5", 2, "12.34"},
                      KeyCase{"fourth_decimal_refused_for_quantities", "1.234", "5", 3, "1.234"},
                      KeyCase{"point_allowed_without_decimals", "5", ".", 0, "5."},
                      KeyCase{"digit_after_point_refused_without_decimals", "5.", "1", 0, "5."},
                      KeyCase{"thirteenth_digit_refused", "123456789012", "3", 2, "123456789012"},
                      KeyCase{"double_zero_past_twelve_refused", "12345678901", "00", 2, "12345678901"},
                      KeyCase{"point_does_not_count_as_digit", "1234567890.1", "2", 2, "1234567890.12"},
                      KeyCase{"erase_on_empty", "", "<", 2, ""}, KeyCase{"erase_last", "12.5", "<", 2, "12."}),
    [](const auto& info) { return info.param.name; });

struct SubCase {
  const char* name;
  // Empty means the tile has no sub line at all, which differs from an empty text.
  std::optional<const char*> sub;
  std::optional<QRgb> given;
  QRgb expected;
};

class KpiSub : public UiTest, public ::testing::WithParamInterface<SubCase> {};

// The colour follows the first sign of the sub line unless the caller gives one. An ASCII plus or
// minus is recognised; U+2212, the typographic minus, counts as no sign and stays muted. In the
// last case "+1" would be green, but the given blue wins.
TEST_P(KpiSub, colours_the_sub_line_by_its_sign) {
  const SubCase& c = GetParam();
  std::optional<QString> sub;
  if (c.sub) sub = QString::fromUtf8(*c.sub);
  std::optional<QColor> given;
  if (c.given) given = QColor::fromRgba(*c.given);
  Kpi kpi(QStringLiteral("Выручка"), QStringLiteral("1 200"), sub, 0xE150, std::nullopt, given);
  EXPECT_EQ(kpi.subLineColor().rgba(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Common, KpiSub,
                         ::testing::Values(SubCase{"plus_is_green", "+12%", std::nullopt, 0xFF12B76A},
                                           SubCase{"minus_is_red", "-3%", std::nullopt, 0xFFF04438},
                                           SubCase{"unicode_minus_is_muted", "\u22123%", std::nullopt, 0xFF7D8696},
                                           SubCase{"none_is_muted", std::nullopt, std::nullopt, 0xFF7D8696},
                                           SubCase{"given_colour_wins", "+1", 0xFF0000FF, 0xFF0000FF}),
                         [](const auto& info) { return info.param.name; });

class KitTest : public UiTest {};

QWidget* find(QWidget* root, const char* name) { return root->findChild<QWidget*>(QString::fromLatin1(name)); }

void click(QWidget* w) { tap(w); }

// The texts are taken by value so that the coroutine's frame keeps them while it waits; references
// could outlive the caller's temporaries. out stays empty until the question is answered, which
// lets a test tell "no" from "not answered yet". What it points to must outlive the task, so the
// tests declare the answer before the task.
QCoro::Task<void> ask(QWidget* ctx, std::optional<bool>* out, std::optional<QString> text, std::optional<QString> yes) {
  *out = co_await kit::confirm(ctx, QStringLiteral("Удалить?"), std::move(text), std::move(yes));
}

enum class Close { Yes, Cancel, Escape, Outside, Enter };

struct CloseCase {
  const char* name;
  Close how;
  bool answer;
};

class ConfirmClose : public UiTest, public ::testing::WithParamInterface<CloseCase> {};

// Two of the ways to close give true: a click on the confirming button, and Enter, which reaches
// that button because it has the focus. Each way has to produce an answer and also take the layer
// off the stack, so depth is back to 0.
TEST_P(ConfirmClose, answers_yes_only_from_the_confirming_button) {
  Layers* layers = show(new QWidget);
  std::optional<bool> answer;
  auto task = ask(layers->page(), &answer, QStringLiteral("Текст"), std::nullopt);
  drainEvents();
  QWidget* layer = find(layers, "confirm");
  ASSERT_NE(layer, nullptr);
  switch (GetParam().how) {
    case Close::Yes: click(find(layer, "confirmYes")); break;
    case Close::Cancel: click(find(layer, "confirmCancel")); break;
    case Close::Escape: pressKey(layer, Qt::Key_Escape); break;
    case Close::Enter: pressKey(layer, Qt::Key_Return); break;
    case Close::Outside: {
      // Sent to the layer itself at a point near its corner, where the card in the middle does not
      // reach.
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), layer->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(layer, &press);
      break;
    }
  }
  drainEvents();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, GetParam().answer);
  EXPECT_EQ(layers->depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Common, ConfirmClose,
                         ::testing::Values(CloseCase{"yes_button", Close::Yes, true},
                                           CloseCase{"enter_presses_the_focused_yes", Close::Enter, true},
                                           CloseCase{"cancel_button", Close::Cancel, false},
                                           CloseCase{"escape", Close::Escape, false},
                                           CloseCase{"click_outside", Close::Outside, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(KitTest, confirm_without_text_or_yes_has_only_title_and_the_default_button) {
  Layers* layers = show(new QWidget);
  std::optional<bool> answer;
  auto task = ask(layers->page(), &answer, std::nullopt, std::nullopt);
  drainEvents();
  EXPECT_EQ(find(layers, "confirmText"), nullptr);
  // Without a text of its own the button says "Да", and the label for the message is not created
  // at all rather than left empty.
  auto* yes = qobject_cast<Button*>(find(layers, "confirmYes"));
  ASSERT_NE(yes, nullptr);
  EXPECT_EQ(yes->text(), QStringLiteral("Да"));
  // Answering ends the waiting coroutine before the locals it writes to go out of scope.
  click(yes);
  drainEvents();
}

TEST_F(KitTest, confirm_widens_for_a_long_answer_rather_than_cut_it) {
  Layers* layers = show(new QWidget);
  std::optional<bool> answer;
  const QString yes = QStringLiteral("Отменить заказ и вернуть все товары на склад");
  auto task = ask(layers->page(), &answer, QStringLiteral("Текст"), yes);
  drainEvents();
  for (const char* name : {"confirmYes", "confirmCancel"}) {
    auto* b = qobject_cast<Button*>(find(layers, name));
    ASSERT_NE(b, nullptr);
    // The room a button leaves for its text has to be at least the width of that text in the
    // button's own font. Both buttons are measured, since a long answer must not squeeze its
    // neighbour either.
    EXPECT_GE(b->textRoom(), QFontMetricsF(b->textFont()).horizontalAdvance(b->text())) << name;
  }
  click(find(layers, "confirmCancel"));
  drainEvents();
}

// The widget stands in no window with layers, so there is nowhere to ask. The task must then
// finish by itself with false; an answer left empty would fail the comparison too.
TEST_F(KitTest, confirm_without_a_window_answers_no) {
  QWidget loose;
  std::optional<bool> answer;
  runTask(ask(&loose, &answer, std::nullopt, std::nullopt));
  EXPECT_EQ(answer, false);
}

TEST_F(KitTest, a_second_toast_replaces_the_first_and_an_error_stays_four_seconds) {
  FakeTime time;
  Layers* layers = show(new QWidget);
  kit::toast(layers->page(), QStringLiteral("Первый"));
  kit::toast(layers->page(), QStringLiteral("Ошибка"), true);
  drainEvents();
  // Direct children alone are counted, because toasts hang on the layers widget itself. One, not
  // two, shows that the error took the place of the first toast.
  EXPECT_EQ(layers->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly).size(), 1);
  // The two steps stand on either side of four seconds: at 3900 ms the error is still there, at
  // 4100 ms it has gone.
  time.advance(async::ms(3900));
  EXPECT_EQ(layers->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly).size(), 1);
  time.advance(async::ms(200));
  drainEvents();
  EXPECT_TRUE(layers->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly).isEmpty());
}

TEST_F(KitTest, toast_without_a_window_does_nothing) {
  QWidget loose;
  kit::toast(&loose, QStringLiteral("Нигде"));
  EXPECT_TRUE(loose.findChildren<QWidget*>().isEmpty());
}

TEST_F(KitTest, seg_tap_on_the_selected_item_reports_it_again_and_no_match_selects_nothing) {
  std::vector<QString> got;
  std::vector<std::pair<QString, QString>> items = {{QStringLiteral("a"), QStringLiteral("Один")},
                                                    {QStringLiteral("b"), QStringLiteral("Два")}};
  Seg* seg = Seg::of<QString>(items, QStringLiteral("b"), [&got](QString v) { got.push_back(v); });
  // No item has the value "z", so the selection is -1 instead of falling back to the first item.
  Seg* none = Seg::of<QString>(items, QStringLiteral("z"), nullptr);
  show(seg);
  EXPECT_EQ(seg->selected(), 1);
  EXPECT_EQ(none->selected(), -1);
  // This one was not put into a window and was given no parent, so the test has to delete it.
  delete none;
  const QPointF at = seg->itemRect(1).center();
  // A release without a press before it is enough for a tap here. "b" is selected from the start,
  // so its one entry in got comes from tapping the selected item.
  QMouseEvent release(QEvent::MouseButtonRelease, at, seg->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(seg, &release);
  EXPECT_EQ(got, std::vector<QString>{QStringLiteral("b")});
}

TEST_F(KitTest, labels_show_markup_as_written) {
  // Data from records reaches labels and tooltips; none of it may render as markup.
  const QString name = QStringLiteral("<b>Акция</b> <img src=x>");
  Label label(name, 15);
  EXPECT_EQ(label.text(), name);
  // Qt guesses from its content whether a tooltip is rich text, so the tip needs its markup
  // escaped, while the label keeps the name unchanged.
  const QString tip = kit::plainTip(name);
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;")));
  EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
}

// Notes keep their lines: an order note joins its lines with "\n".
struct BreakCase {
  const char* name;
  const char* text;
  int lines;
};

class LabelBreaks : public UiTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(LabelBreaks, wrapped_text_starts_a_new_line_at_each_break) {
  Label label(QString::fromUtf8(GetParam().text), 15);
  label.setWrap(true);
  // The height is counted in lines of the label's own font, give or take one pixel for rounding.
  // Two "\n" make three lines; "\r\n" is one break, not two; and the empty line between two breaks
  // takes up a full line.
  const double line = QFontMetricsF(label.labelFont()).height();
  // Far wider than any of the texts: only the breaks can make lines.
  EXPECT_NEAR(label.heightForWidth(4000), GetParam().lines * line, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, LabelBreaks,
    ::testing::Values(BreakCase{"order_note", "Оформил: Владелец\nСкидка 10%: 70 сом.\nБонус «Чай»: подарок Чай", 3},
                      BreakCase{"windows_breaks", "Итого: 100 → 120\r\nДоплата: 20", 2},
                      BreakCase{"a_blank_line_stays", "Заметка\n\nКонец", 3},
                      BreakCase{"one_line", "Оформил: Владелец", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#include "ui/kit/flag.h"

namespace {

// The height follows from the width: 40 wide gives 28 high. Comparing with another country shows
// that the first two pictures are not equal merely because every code gives the same one.
TEST_F(KitTest, a_flag_code_in_any_letter_case_shows_the_same_flag) {
  const QImage lower = Flag::image(QStringLiteral("tj"), 40);
  EXPECT_EQ(lower.size(), QSize(40, 28));
  EXPECT_EQ(lower, Flag::image(QStringLiteral("TJ"), 40));
  EXPECT_NE(lower, Flag::image(QStringLiteral("UZ"), 40));
  // A code no country has still gives a picture of the right size.
  EXPECT_EQ(Flag::image(QStringLiteral("1?"), 40).size(), QSize(40, 28));
}

}  // namespace

namespace {

// done turns true after exec has returned, so it tells whether the caller of a dialog got control
// back, not just whether the dialog disappeared.
QCoro::Task<void> runDialog(QWidget* ctx, Dialog* d, bool* done) {
  co_await Dialog::exec(ctx, d);
  *done = true;
}

enum class DialogEnd { Escape, OutsideClick, Finish };

struct DialogCase {
  const char* name;
  DialogEnd end;
  bool dismissible;
  // Whether the end above closes the dialog without further help.
  bool closes;
};

class DialogClose : public UiTest, public ::testing::WithParamInterface<DialogCase> {};

// A dialog that is not dismissible ignores Escape and clicks outside its card, but finish() closes
// it all the same. What the coroutine sees and what stands on top must agree: both say closed, or
// both say open.
TEST_P(DialogClose, returns_once_the_dialog_has_gone) {
  const DialogCase& c = GetParam();
  Layers* layers = show(new QWidget);
  auto* d = new Dialog(QStringLiteral("Количество"), 420);
  d->setDismissible(c.dismissible);
  bool done = false;
  auto task = runDialog(layers->page(), d, &done);
  drainEvents();
  ASSERT_EQ(Dialog::top(layers->page()), d);
  switch (c.end) {
    case DialogEnd::Escape: pressKey(d, Qt::Key_Escape); break;
    case DialogEnd::OutsideClick: {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), d->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(d, &press);
      break;
    }
    case DialogEnd::Finish: d->finish(); break;
  }
  drainEvents();
  EXPECT_EQ(done, c.closes);
  EXPECT_EQ(Dialog::top(layers->page()) == nullptr, c.closes);
  // A dialog that stayed open is finished here, so that its coroutine ends within the test and is
  // seen to return.
  if (!c.closes) d->finish();
  drainEvents();
  EXPECT_TRUE(done);
}

INSTANTIATE_TEST_SUITE_P(Kit, DialogClose,
                         ::testing::Values(DialogCase{"escape", DialogEnd::Escape, true, true},
                                           DialogCase{"outside_click", DialogEnd::OutsideClick, true, true},
                                           DialogCase{"escape_kept_out", DialogEnd::Escape, false, false},
                                           DialogCase{"outside_click_kept_out", DialogEnd::OutsideClick, false, false},
                                           DialogCase{"finish", DialogEnd::Finish, false, true}),
                         [](const auto& info) { return info.param.name; });

// When a dialog goes, the keyboard goes back to the widget that had it, so
// a field that takes scans keeps taking them.
enum class FocusEnd { Escape, OutsideClick, Finish, OverADialog, OverADialogWhoseFieldWent };

struct FocusCase {
  const char* name;
  FocusEnd end;
};

// GoogleTest finds this by the argument's type and prints the name of a failing case instead of
// the bytes of the struct.
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class DialogFocusBack : public UiTest, public ::testing::WithParamInterface<FocusCase> {};

// The keyboard starts in the second field, so a dialog that merely gave it to the first field of
// the page would fail. It then moves into the dialog, for two cases on into a dialog above that,
// and must come back one step at a time until the second field has it again.
TEST_P(DialogFocusBack, gives_the_keyboard_back_to_what_had_it) {
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  auto* first = new QLineEdit(page);
  auto* second = new QLineEdit(page);
  col->addWidget(first);
  col->addWidget(second);
  Layers* layers = show(page);
  second->setFocus();
  drainEvents();
  ASSERT_EQ(QApplication::focusWidget(), second);

  auto* d = new Dialog(QStringLiteral("Количество"), 420);
  auto* inside = new QLineEdit(d->card());
  d->body()->addWidget(inside);
  d->setFocusTarget(inside);
  bool done = false;
  auto task = runDialog(layers->page(), d, &done);
  drainEvents();
  ASSERT_EQ(QApplication::focusWidget(), inside);

  switch (GetParam().end) {
    case FocusEnd::Escape: pressKey(d, Qt::Key_Escape); break;
    case FocusEnd::OutsideClick: {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), d->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(d, &press);
      break;
    }
    case FocusEnd::Finish: d->finish(); break;
    case FocusEnd::OverADialog:
    case FocusEnd::OverADialogWhoseFieldWent: {
      auto* over = new Dialog(QStringLiteral("Точно?"), 300);
      bool overDone = false;
      auto overTask = runDialog(layers->page(), over, &overDone);
      drainEvents();
      // The upper dialog was given no focus target, so it holds the keyboard itself.
      ASSERT_EQ(QApplication::focusWidget(), over);
      const bool fieldGoes = GetParam().end == FocusEnd::OverADialogWhoseFieldWent;
      // The field goes while the upper dialog is open, so the widget that had the keyboard no
      // longer exists when that dialog closes.
      if (fieldGoes) delete inside;
      pressKey(over, Qt::Key_Escape);
      drainEvents();
      // Checked inside the block because overTask and overDone end with it; the coroutine must
      // have finished writing by then.
      ASSERT_TRUE(overDone);
      ASSERT_EQ(Dialog::top(layers->page()), d);
      // Back in the dialog beneath: its field, or the dialog itself when the
      // field went, so that its own keys (Esc) still work.
      EXPECT_EQ(QApplication::focusWidget(), fieldGoes ? static_cast<QWidget*>(d) : inside);
      pressKey(d, Qt::Key_Escape);
      break;
    }
  }
  drainEvents();
  ASSERT_TRUE(done);
  EXPECT_EQ(QApplication::focusWidget(), second);
  // The key goes to the window, not to a field, so the "5" lands in the second field just because
  // the focus is really there.
  pressKey(window, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
  EXPECT_EQ(second->text(), QStringLiteral("5"));
  EXPECT_TRUE(first->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kit, DialogFocusBack,
                         ::testing::Values(FocusCase{"escape", FocusEnd::Escape},
                                           FocusCase{"outside_click", FocusEnd::OutsideClick},
                                           FocusCase{"finish", FocusEnd::Finish},
                                           FocusCase{"over_a_dialog", FocusEnd::OverADialog},
                                           FocusCase{"over_a_dialog_whose_field_went", FocusEnd::OverADialogWhoseFieldWent}),
                         [](const auto& info) { return info.param.name; });

TEST_F(KitTest, dialog_without_a_window_returns_at_once) {
  QWidget loose;
  bool done = false;
  // With no layers to stand on, exec has to return instead of waiting for a dialog that cannot be
  // closed by anyone.
  runTask(runDialog(&loose, new Dialog(QStringLiteral("Нигде"), 300), &done));
  EXPECT_TRUE(done);
}

}  // namespace

#include "ui/kit/charts.h"

namespace {

TEST_F(KitTest, an_hour_without_sales_has_no_bar) {
  std::array<double, 24> values{};
  values[9] = 400;
  values[12] = 100;
  HourChart chart(values, {});
  chart.resize(480, HourChart::kHeight);
  QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  // DrawChildren leaves out the window background, so a pixel the chart did not paint stays
  // transparent and its alpha tells whether a bar is there.
  chart.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  const int foot = HourChart::kHeight - 22 - 1;  // the last row above the hour labels
  // 480 px over 24 hours gives each hour 20 px; the middle of hour 9 is x = 190.
  auto at = [&](int hour, int y) { return img.pixelColor(20 * hour + 10, y); };
  EXPECT_EQ(at(10, foot).alpha(), 0) << "no sale at 10";
  EXPECT_EQ(at(10, foot - 2).alpha(), 0);
  EXPECT_GT(at(9, foot).alpha(), 0);
  // Bars scale to the best hour: 400 stands 120 px, so 100 stands 30 px. Each top is probed 2 px
  // inside and 2 px or more above the edge, which leaves room for rounding and smoothed corners.
  EXPECT_GT(at(9, foot - 118).alpha(), 0) << "the best hour stands 120 px";
  EXPECT_EQ(at(9, foot - 122).alpha(), 0);
  EXPECT_GT(at(12, foot - 28).alpha(), 0) << "a quarter of the best hour stands 30 px";
  EXPECT_EQ(at(12, foot - 32).alpha(), 0);
}

}  // namespace

namespace {

struct LinesCase {
  const char* name;
  int words;     // of "слово "
  int maxLines;
  int lines;     // laid out at 200 px
};

class LabelLines : public UiTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(LabelLines, stop_at_the_limit_and_paint_nothing_below) {
  const LinesCase& c = GetParam();
  // The blank after the last word is trimmed, so it cannot add to the width. Sixty words need far
  // more than three lines at 200 px, so in the long cases the limit decides the height.
  Label label(QStringLiteral("слово ").repeated(c.words).trimmed(), 15);
  label.setMaxLines(c.maxLines);
  const double line = QFontMetricsF(label.labelFont()).height();
  const int h = label.heightForWidth(200);
  EXPECT_NEAR(h, c.lines * line, 1.0);
  label.resize(200, 400);
  QImage img(label.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  label.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  // Rows are scanned from the top, so the last one written is the lowest with ink; -1 means that
  // nothing was painted.
  int lowest = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y).alpha() > 0) lowest = y;
  ASSERT_GE(lowest, 0);
  // Painted in the middle of the 400 px box: its ink ends within the lines laid out.
  EXPECT_LT(lowest, (400 + h) / 2 + 1);
  // With two lines of 20 px, h is 40 and the text block ends at (400 + 40) / 2 = 220. The lowest
  // ink must then lie from 201 to 220: not below the block, yet within its last line, so that line
  // was really painted.
  EXPECT_GT(lowest, (400 + h) / 2 - line);
}

INSTANTIATE_TEST_SUITE_P(Kit, LabelLines,
                         ::testing::Values(LinesCase{"short_text_within_the_limit", 1, 2, 1},
                                           LinesCase{"long_text_cut_at_two", 60, 2, 2},
                                           LinesCase{"long_text_cut_at_three", 60, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---------- rounded fills copied from a picture ----------

struct RoundedCase {
  const char* name;
  QRectF rect;
  double radius;
  QRgb color;
  double opacity;
  QPointF shift;  // the painter's translation
};

class RoundedFill : public ::testing::TestWithParam<RoundedCase> {};

// The largest difference of any channel between two images.
int largestDifference(const QImage& a, const QImage& b) {
  // Both images must have the same size, as the loops run over the first one's.
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return most;
}

// The same two shapes, 100 px apart, are painted once by QPainter directly and once through
// st::fillRounded, under the same translation and opacity. The background is opaque, so a wrong
// blend of a translucent fill shows up in the colours.
TEST_P(RoundedFill, paints_what_the_shape_painted_in_place_paints) {
  const RoundedCase& c = GetParam();
  QImage want(240, 160, QImage::Format_ARGB32_Premultiplied);
  want.fill(0xFFF4F6F8);
  {
    // The block ends the painter before the image is read.
    QPainter p(&want);
    p.translate(c.shift);
    p.setOpacity(c.opacity);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(c.color));
    p.drawRoundedRect(c.rect, c.radius, c.radius);
    p.drawRoundedRect(c.rect.translated(100, 0), c.radius, c.radius);
  }
  QImage got(240, 160, QImage::Format_ARGB32_Premultiplied);
  got.fill(0xFFF4F6F8);
  {
    QPainter p(&got);
    p.translate(c.shift);
    p.setOpacity(c.opacity);
    // The second shape of the same size and colour comes from the picture.
    st::fillRounded(p, c.rect, c.radius, QColor::fromRgba(c.color));
    st::fillRounded(p, c.rect.translated(100, 0), c.radius, QColor::fromRgba(c.color));
  }
  // One step per channel is allowed, since blending from a picture may round differently from
  // blending the shape itself.
  EXPECT_LE(largestDifference(want, got), 1);
}

// The cases vary what a copied picture could get wrong: an alpha in the colour (0x2E is 46 of 255,
// about 18%), the painter's opacity, its translation, which puts a shape at (0, 0) on (7, 9), and
// edges that fall between pixels through the position or the size.
INSTANTIATE_TEST_SUITE_P(
    Kit, RoundedFill,
    ::testing::Values(RoundedCase{"on_whole_pixels", QRectF(10, 10, 80, 120), 16, 0xFFFFFFFF, 1.0, {}},
                      RoundedCase{"translucent", QRectF(12, 20, 52, 52), 14, 0x2E12B76A, 1.0, {}},
                      RoundedCase{"faded", QRectF(12, 20, 52, 52), 14, 0xFFF04438, 0.45, {}},
                      RoundedCase{"moved_by_the_painter", QRectF(0, 0, 60, 90), 12, 0xFF1570EF, 1.0, {7, 9}},
                      RoundedCase{"between_pixels", QRectF(10.5, 10.25, 52, 52), 14, 0xFF1570EF, 1.0, {}},
                      RoundedCase{"of_a_fractional_size", QRectF(10, 10, 51.5, 52), 14, 0xFF1570EF, 1.0, {}}),
    [](const auto& info) { return info.param.name; });
