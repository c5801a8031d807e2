// The receipt preview over a real shop database and the real printing
// plug-in: what it shows (the sample, the last sale, a passed order), the
// roll width, renderings overtaken by a change of paper, printing with its
// toasts, and the "paper" preference that a print never changes.

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/docs/printer.h"
#include "core/docs/receipts.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "plugins/printing.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"
#include "ui/kit/picture.h"
#include "ui/preview/receipt_preview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStackedWidget>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

Json J(const char* text) { return parseJson(text).value(); }

// Each test starts the preview with open(), which keeps its coroutine in task_, and then looks at
// the PDFs that printing leaves in the dry folder. The hook and the failure switch are read at
// each rendering, so a test can change them between two steps.
class PreviewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    I18n::setDictionary({});
    qputenv("TARVELL_POS_PRINT_DRY", at(QStringLiteral("dry")).toUtf8());
    installService();
    configure(J(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль"},
                    "shop":{"id":7,"name":"Лавка","currency_symbol":"с."},"staff_name":"Дана"})"));
    ASSERT_TRUE(App::I().store());
    page_ = new QWidget;
    show(page_);
  }
  void TearDown() override {
    qunsetenv("TARVELL_POS_PRINT_DRY");
    // The window goes first, and the drained events let deferred deletions and the waiting
    // coroutine finish while task_ and the store still exist.
    delete window;
    window = nullptr;
    drainEvents();
    task_.reset();
    // The installed service holds a lambda that captures this fixture, so it must not outlive the
    // test.
    Printers::setService({});
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }

  // The real plug-in, with every rendering width recorded and a hook that
  // runs inside a rendering (as a tap would while the page is drawn).
  void installService() {
    PrintService s = printing::service();
    auto real = s.renderPng;
    s.renderPng = [this, real](const QByteArray& pdf, int page, int widthPx) -> std::optional<QByteArray> {
      rendered_.push_back(widthPx);
      // The hook is taken out of its member before it runs, so it fires once. A hook that calls
      // setPaper() can set off another rendering, which then finds no hook and does not recurse.
      if (auto hook = std::exchange(duringRender_, nullptr)) hook();
      if (failRender_) return std::nullopt;
      return real(pdf, page, widthPx);
    };
    Printers::setService(s);
  }

  Json putOrder(const char* code, const char* createdAt) {
    Json o = J(R"({"status":"done","source":"offline","paymentMethod":"cash","itemsTotal":100,"total":100,
                   "items":[{"name":"Чай","qty":1,"price":100}]})");
    o["code"] = code;
    o["createdAt"] = createdAt;
    Rec r = App::I().store()->put(QStringLiteral("orders"), o);
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }

  ReceiptPreview* open(std::optional<Json> order = std::nullopt) {
    // Emplacing starts the coroutine, and draining the events lets the first rendering come
    // through before the dialog is looked up. The caller has to check the result, since
    // EXPECT_TRUE lets the test go on with a null pointer.
    task_.emplace(receipt_view::showReceiptPreview(page_, std::move(order)));
    drainEvents();
    auto* d = qobject_cast<ReceiptPreview*>(Dialog::top(page_));
    EXPECT_TRUE(d);
    return d;
  }
  QString caption(ReceiptPreview* d) { return d->findChild<Label*>(QStringLiteral("previewCaption"))->text(); }
  QString toast() {
    drainEvents();
    auto* layers = Layers::of(page_);
    auto toasts = layers->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly);
    if (toasts.isEmpty()) return QStringLiteral("<none>");
    auto* l = toasts.front()->findChild<Label*>();
    return l ? l->text() : QString();
  }
  QStringList dryFiles() {
    return QDir(at(QStringLiteral("dry"))).entryList(QDir::Files, QDir::Name);
  }
  // The roll width of a printed PDF in millimetres, from its page box.
  double paperOf(const QString& file) {
    QFile f(QDir(at(QStringLiteral("dry"))).filePath(file));
    // A file that cannot be opened, or has no page box, gives 0, far from either roll width, so
    // the check on it fails.
    if (!f.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression box(QStringLiteral("/MediaBox \\[\\s*0 0 ([0-9.]+)"));
    // Latin-1 maps each byte to one character, so the binary parts of the PDF cannot upset the
    // search for the box.
    const auto m = box.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / Printers::kPtPerMm : 0;
  }
  int pngWidth(ReceiptPreview* d) { return d->png() ? QImage::fromData(*d->png()).width() : 0; }
  Seg* seg(ReceiptPreview* d) { return d->findChild<Seg*>(QStringLiteral("paperSeg")); }
  void choose(ReceiptPreview* d, int index) {
    Seg* s = seg(d);
    tap(s, s->itemRect(index).center());
    drainEvents();
  }

  QWidget* page_ = nullptr;
  std::optional<QCoro::Task<void>> task_;
  std::vector<int> rendered_;
  std::function<void()> duringRender_;
  bool failRender_ = false;
};

TEST_F(PreviewTest, sample_receipt_holds_the_made_up_sale_and_the_shop_texts) {
  Prefs::set(QStringLiteral("rcptAddress"), QStringLiteral("ул. Рудаки, 1"));
  Prefs::set(QStringLiteral("rcptPhone"), QStringLiteral("+992 900 00 00 01"));
  Prefs::set(QStringLiteral("footer"), QStringLiteral("Спасибо!"));
  const ReceiptData d = receipt_view::_sample();
  EXPECT_EQ(d.shopName, QStringLiteral("Лавка"));
  EXPECT_EQ(d.address, QStringLiteral("ул. Рудаки, 1"));
  EXPECT_EQ(d.phone, QStringLiteral("+992 900 00 00 01"));
  EXPECT_EQ(d.number, QStringLiteral("17"));
  // The cashier is the merchant's name from SetUp, not the staff_name given beside it.
  EXPECT_EQ(d.cashier, QStringLiteral("Айгуль"));
  ASSERT_EQ(d.lines.size(), 3u);
  EXPECT_EQ(d.lines[1].name, QStringLiteral("Платье · M"));
  double sum = 0;
  for (const ReceiptLine& l : d.lines) sum += l.sum;
  EXPECT_EQ(sum, 592);
  EXPECT_EQ(d.total, 592);
  EXPECT_EQ(d.received, 600);
  EXPECT_EQ(d.change, 8);
  EXPECT_FALSE(d.due);
  EXPECT_EQ(d.footer, QStringLiteral("Спасибо!"));
  EXPECT_EQ(d.money(592), App::I().m(592));

  // The sample is built from the preferences at each call, so this change shows in the next one.
  Prefs::set(QStringLiteral("footer"), QString());
  EXPECT_FALSE(receipt_view::_sample().footer);
}

TEST_F(PreviewTest, without_orders_shows_the_sample_and_enter_prints_it) {
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->showsSample());
  EXPECT_EQ(caption(d), QStringLiteral("Пример чека"));
  EXPECT_EQ(d->paper(), 80);
  EXPECT_EQ(seg(d)->selected(), 0);
  ASSERT_TRUE(d->png());
  EXPECT_EQ(pngWidth(d), ReceiptPreview::renderWidthPx(80));
  // The width is turned into inches, multiplied by 150 and rounded: 80 / 25.4 * 150 = 472.4 gives
  // 472, and 58 mm gives 342.52, just over the half, so 343.
  EXPECT_EQ(ReceiptPreview::renderWidthPx(80), 472);  // 80 mm at 150 dpi
  ASSERT_TRUE(d->page());
  EXPECT_EQ(d->page()->targetWidth(), 300);

  // The focus is on the print button from the start, which is what lets Enter print with no click
  // before it.
  EXPECT_EQ(QApplication::focusWidget(), d->printButton());
  pressKey(d, Qt::Key_Return);
  const QStringList files = dryFiles();
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(files[0].endsWith(QStringLiteral("-Tarvell-sample.pdf"))) << files[0].toStdString();
  EXPECT_EQ(toast(), QStringLiteral("Отправлено на принтер"));
  EXPECT_FALSE(d->printing());
  EXPECT_TRUE(d->printButton()->isEnabled());
}

TEST_F(PreviewTest, with_orders_shows_the_newest_and_prints_it_under_its_code) {
  putOrder("1041", "2025-03-08T10:00:00.000Z");
  putOrder("1042", "2025-03-08T11:00:00.000Z");
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->showsSample());
  EXPECT_EQ(caption(d), QStringLiteral("Последняя продажа"));
  d->printButton()->click();
  // No events are drained between the click and this reading, so a dry print must have written its
  // file before click() returns.
  const QStringList files = dryFiles();
  ASSERT_EQ(files.size(), 1);
  // The code in the file name proves which order was printed: the later of the two.
  EXPECT_TRUE(files[0].endsWith(QStringLiteral("-Tarvell-1042.pdf"))) << files[0].toStdString();
}

TEST_F(PreviewTest, a_passed_order_is_captioned_as_a_sale_even_in_an_empty_shop) {
  Json order = J(R"({"code":"900","status":"done","paymentMethod":"card","total":5,"items":[]})");
  ReceiptPreview* d = open(order);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->showsSample());
  EXPECT_EQ(caption(d), QStringLiteral("Последняя продажа"));
  d->printButton()->click();
  ASSERT_EQ(dryFiles().size(), 1);
  EXPECT_TRUE(dryFiles()[0].endsWith(QStringLiteral("-Tarvell-900.pdf")));
}

TEST_F(PreviewTest, paper_preference_of_58_opens_narrow) {
  Prefs::set(QStringLiteral("paper"), 58);
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->paper(), 58);
  EXPECT_EQ(seg(d)->selected(), 1);
  EXPECT_EQ(pngWidth(d), ReceiptPreview::renderWidthPx(58));
  ASSERT_TRUE(d->page());
  // The page on screen keeps the proportion of the rolls: 300 * 58 / 80 = 217.5.
  EXPECT_EQ(d->page()->targetWidth(), 217.5);
}

TEST_F(PreviewTest, switching_back_and_forth_ends_on_the_last_choice) {
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  choose(d, 1);
  EXPECT_EQ(d->paper(), 58);
  choose(d, 0);
  EXPECT_EQ(d->paper(), 80);
  EXPECT_EQ(pngWidth(d), ReceiptPreview::renderWidthPx(80));
  EXPECT_EQ(d->page()->targetWidth(), 300);
  // Coming back to 80 mm draws the page again; the earlier picture is not reused.
  EXPECT_EQ(rendered_, (std::vector<int>{472, 343, 472}));
}

TEST_F(PreviewTest, a_rendering_overtaken_by_a_paper_change_is_dropped) {
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  // While the 58 mm page is drawn, the user goes back to 80 mm.
  duringRender_ = [d] { d->setPaper(80); };
  // The hook switches to 80 mm inside the rendering this starts, so the 58 mm picture, 343 pixels
  // wide, is finished when it is already out of date. It must be dropped, or the page would show
  // the narrow roll while paper() says 80.
  d->setPaper(58);
  drainEvents();
  // The wrapper records a width before it runs the hook, so 343 comes ahead of the second 472.
  EXPECT_EQ(rendered_, (std::vector<int>{472, 343, 472}));
  EXPECT_EQ(d->paper(), 80);
  EXPECT_EQ(pngWidth(d), 472);
  EXPECT_EQ(d->page()->targetWidth(), 300);
}

TEST_F(PreviewTest, a_failed_rendering_keeps_the_spinner_and_printing_works) {
  failRender_ = true;
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->png());
  EXPECT_EQ(d->findChild<QStackedWidget*>()->currentIndex(), 0);
  d->printButton()->click();
  EXPECT_EQ(dryFiles().size(), 1);
}

TEST_F(PreviewTest, closing_while_the_page_is_drawn_drops_the_page) {
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  // Turns null once the dialog is deleted; d itself must not be used after the events are drained.
  QPointer<ReceiptPreview> guard(d);
  duringRender_ = [d] { d->finish(); };
  d->setPaper(58);
  drainEvents();
  EXPECT_FALSE(guard);
  // The dialog is already gone, yet the coroutine that showed it has to run to its end. Moving
  // from the optional leaves it engaged, so it is reset afterwards.
  runTask(std::move(*task_));
  task_.reset();
}

TEST_F(PreviewTest, no_printer_and_no_dry_folder_says_so) {
  qunsetenv("TARVELL_POS_PRINT_DRY");
  PrintService none;
  // An empty list, not a missing one. The plug-in's other functions, rendering among them, are not
  // carried over, so the preview has to open without them.
  none.list = [] { return std::optional<std::vector<PrinterInfo>>(std::vector<PrinterInfo>{}); };
  Printers::setService(none);
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  d->printButton()->click();
  EXPECT_EQ(toast(), QStringLiteral("Принтер чеков не выбран. Выберите его в настройках."));
  EXPECT_TRUE(d->printButton()->isEnabled());
  EXPECT_EQ(Dialog::top(page_), d);
}

// The roll width chosen in the preview goes with one print only: the stored
// "paper" is never changed, whether the print succeeds or fails, and an
// absent one stays absent.
struct PaperCase {
  const char* name;
  // None leaves the preference unset; the preview then opens at 80 mm.
  std::optional<int> stored;
  int chosenIndex;  // 0: 80 mm, 1: 58 mm
  bool printer;     // false: neither printer nor dry folder
};

// Each case picks a width other than the one the preview opens with, so a print that stored its
// width would be noticed.
const PaperCase kPaper[] = {
    {"absent_then_58", std::nullopt, 1, true},
    {"stored_80_then_58", 80, 1, true},
    {"stored_58_then_80", 58, 0, true},
    {"stored_80_then_58_failing", 80, 1, false},
    {"absent_then_58_failing", std::nullopt, 1, false},
};

class PreviewPaper : public PreviewTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PreviewPaper, printing_an_order_at_the_chosen_width_leaves_the_preference) {
  const PaperCase& c = GetParam();
  if (c.stored) Prefs::set(QStringLiteral("paper"), *c.stored);
  if (!c.printer) qunsetenv("TARVELL_POS_PRINT_DRY");
  putOrder("77", "2025-03-08T10:00:00.000Z");
  ReceiptPreview* d = open();
  ASSERT_TRUE(d);
  choose(d, c.chosenIndex);
  const int chosen = c.chosenIndex == 0 ? 80 : 58;
  ASSERT_EQ(d->paper(), chosen);
  d->printButton()->click();
  drainEvents();
  if (c.printer) {
    ASSERT_EQ(dryFiles().size(), 1);
    // One point is about 0.35 mm, so whole points stay within half a millimetre of the roll, while
    // 58 and 80 are far apart.
    EXPECT_NEAR(paperOf(dryFiles()[0]), chosen, 0.5);  // the page box is in whole points
    EXPECT_EQ(toast(), QStringLiteral("Отправлено на принтер"));
  } else {
    EXPECT_EQ(toast(), QStringLiteral("Принтер чеков не выбран. Выберите его в настройках."));
  }
  // Optionals are compared, so an absent preference differs from a stored 80, although the preview
  // opens at 80 mm for both.
  const auto after = Prefs::getInt(QStringLiteral("paper"));
  EXPECT_EQ(after, c.stored ? std::optional<int64_t>(*c.stored) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Prints, PreviewPaper, ::testing::ValuesIn(kPaper),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
