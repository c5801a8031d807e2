/*
 * Follows receipts from ReceiptData to a print job. The layout tests render a PDF, read it back
 * with pdftotext and judge the boxes of its words; the later ones check picking, printing, dry
 * runs and PNG output with fake services, temporary folders and a CUPS queue. SetUp installs the
 * real printing::service(), which the CUPS tests rely on, and a test that needs a fake replaces it
 * afterwards through Printers::setService. The dry-run variable is unset on both sides of a test
 * because it diverts jobs from the printer to a folder.
 */
#include "core/docs/printer.h"

#include "core/base/assets.h"
#include "plugins/printing.h"
#include "tests/core/docs/pdf_words.h"
#include "tests/support/cups_queue.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <cups/cups.h>

namespace {

// Word boxes grow with the type size; compared with each other they tell the sizes apart.
double height(const PdfWord* w) { return w->yMax - w->yMin; }

// The lines add up to the totals: 2 × 30 + 1.5 × 400 + 0.125 × 8000 = 60 + 600 + 1000 = 1660.
// Their quantities cover a whole number, one decimal and three decimals. Optional parts such as
// discount, address and footer stay unset, so a test fills in just what it checks.
ReceiptData sample() {
  ReceiptData d;
  d.shopName = QStringLiteral("Лавка");
  d.number = QStringLiteral("17");
  d.date = QDateTime(QDate(2025, 3, 8), QTime(9, 5), Qt::UTC);
  d.cashier = QStringLiteral("Алия");
  d.lines = {{QStringLiteral("Хлеб"), 2, 30, 60}, {QStringLiteral("Сыр"), 1.5, 400, 600},
             {QStringLiteral("Шафран"), 0.125, 8000, 1000}};
  d.itemsTotal = 1660;
  d.total = 1660;
  d.payment = QStringLiteral("Наличными");
  d.money = [](double v) { return QString::number(v, 'f', 2); };
  return d;
}

class PrinterTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    assets::setRoot(QStringLiteral(TARVELL_BUILD_DATA));
    qunsetenv("TARVELL_POS_PRINT_DRY");
    Printers::setService(printing::service());
    // The skip comes last because TearDown runs even for a skipped test and must find the state it
    // undoes. It holds for the whole fixture, including tests that read no PDF.
    if (!havePdfToText()) {
      GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
  }
  void TearDown() override {
    qunsetenv("TARVELL_POS_PRINT_DRY");
    assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
    HomeTest::TearDown();
  }
  // When the PDF cannot be read, the expectation fails and an empty page comes back. find() then
  // gives null on it, so callers have to assert their words before they use the pointers.
  PdfPage page(const ReceiptData& d, int paper) {
    const QByteArray bytes = runTask(Printers::receiptPdf(d, paper));
    auto p = readPdf(bytes);
    EXPECT_TRUE(p.has_value());
    return p.value_or(PdfPage{});
  }
};

// The expected layout for one paper width: 58 mm paper has 2 mm margins and 8 point text, while 70
// and 80 mm paper have 4 mm margins and 9 point text.
struct GeometryCase {
  int paper;
  double marginMm;
  double base;  // type size of normal text
};

// WithParamInterface only adds the parameter; TestWithParam would bring in testing::Test a second
// time, next to the one PrinterTest already derives from.
class ReceiptGeometry : public PrinterTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(ReceiptGeometry, paper_width_sets_page_margins_and_type_sizes) {
  const GeometryCase c = GetParam();
  const PdfPage p = page(sample(), c.paper);
  EXPECT_NEAR(p.width, c.paper * Printers::kPtPerMm, 1.0);
  const double margin = c.marginMm * Printers::kPtPerMm;
  const PdfWord* cashier = p.find(QStringLiteral("Кассир"));
  const PdfWord* shop = p.find(QStringLiteral("Лавка"));
  const PdfWord* total = p.find(QStringLiteral("Итого"));
  const PdfWord* bread = p.find(QStringLiteral("Хлеб"));
  ASSERT_TRUE(cashier && shop && total && bread);
  EXPECT_NEAR(cashier->xMin, margin, 0.5);
  // Sizes as ratios to normal text: small d - 1, shop name d + 4, total d + 3.
  EXPECT_NEAR(height(cashier) / height(bread), (c.base - 1) / c.base, 0.004);
  // With base 8 the three ratios are 7/8 = 0.875, 12/8 = 1.5 and 11/8 = 1.375; with base 9 they
  // are about 0.889, 1.444 and 1.333. The tolerance of 0.004 is far smaller than one point of type
  // size, so a size that is off by one fails.
  EXPECT_NEAR(height(shop) / height(bread), (c.base + 4) / c.base, 0.004);
  EXPECT_NEAR(height(total) / height(bread), (c.base + 3) / c.base, 0.004);
  EXPECT_NEAR((shop->xMin + shop->xMax) / 2, p.width / 2, 1.0);  // centred
  const PdfWord* thanks = p.find(QStringLiteral("покупку!"));
  ASSERT_TRUE(thanks);
  // The page ends 10 points plus the margin below the last line.
  EXPECT_GT(p.height - thanks->yMax, 10 + margin - 3);
  // yMax is the bottom of the word's box, which need not be the bottom of its line, so the gap may
  // be up to 3 points short or 4 points over.
  EXPECT_LT(p.height - thanks->yMax, 10 + margin + 4);
  for (const PdfWord& w : p.words) {
    EXPECT_GE(w.xMin, margin - 0.5) << w.text.toStdString();
    EXPECT_LE(w.xMax, p.width - margin + 1.0) << w.text.toStdString();
  }
}

// The generated suffix becomes part of the test name, where only letters, digits and underscores
// are allowed and each must be unique; 58 gives "mm58".
INSTANTIATE_TEST_SUITE_P(Printers, ReceiptGeometry,
                         ::testing::Values(GeometryCase{58, 2, 8}, GeometryCase{70, 4, 9}, GeometryCase{80, 4, 9}),
                         [](const auto& info) { return "mm" + std::to_string(info.param.paper); });

// Quantities lose trailing zeros, so 2 and 1.5 are not padded, and 0.125 is not rounded to two
// places. The two decimals of the prices come from the money callback in sample().
TEST_F(PrinterTest, quantities_print_whole_or_with_up_to_three_decimals) {
  const QString text = page(sample(), 80).text();
  EXPECT_TRUE(text.contains(QStringLiteral("2 × 30.00"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("1.5 × 400.00"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("0.125 × 8000.00"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Чек 17"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("08.03.2025 09:05"))) << text.toStdString();
}

// An empty optional means the value was not given at all, which differs from a given 0 or a
// negative number; the cases cover both, since either can keep a row off the receipt.
struct RowsCase {
  const char* name;
  double discount;
  std::optional<double> received, change, due;
  std::vector<const char*> shown, hidden;
};

class ReceiptRows : public PrinterTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(ReceiptRows, optional_rows_show_only_when_they_carry_something) {
  const RowsCase c = GetParam();
  ReceiptData d = sample();
  // Labels are looked up by key. Only the subtotal and debt captions are set here; the other
  // captions the cases look for are the receipt's own.
  d.labels = {{QStringLiteral("subtotal"), QStringLiteral("Товары")}, {QStringLiteral("debt"), QStringLiteral("Долг")}};
  d.discount = c.discount;
  d.received = c.received;
  d.change = c.change;
  d.due = c.due;
  const QString text = page(d, 80).text();
  for (const char* s : c.shown) EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << " in " << text.toStdString();
  // This is a plain substring search, so a hidden caption must not occur elsewhere on the receipt.
  // The sample's goods have other names, which leaves the subtotal row as the only source of
  // "Товары".
  for (const char* s : c.hidden) EXPECT_FALSE(text.contains(QString::fromUtf8(s))) << s << " in " << text.toStdString();
}

// Change is the cash received less the total of 1660: 2000 gives 340 and prints, while 1660 gives
// 0 and 1600 gives −60, and neither prints. The subtotal row appears together with a discount. The
// minus before 60.00 is the typographic sign, not a hyphen, and must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Printers, ReceiptRows,
    ::testing::Values(RowsCase{"no_discount", 0, {}, {}, {}, {}, {"Товары", "Скидка", "Получено", "Сдача", "Долг"}},
                      RowsCase{"discount", 60, {}, {}, {}, {"Товары 1660.00", "Скидка −60.00"}, {}},
                      RowsCase{"received_equal_no_change", 0, 1660, 0, {}, {"Получено 1660.00"}, {"Сдача"}},
                      RowsCase{"short_cash_no_change", 0, 1600, -60, {}, {"Получено 1600.00"}, {"Сдача"}},
                      RowsCase{"change", 0, 2000, 340, {}, {"Сдача 340.00"}, {}},
                      RowsCase{"due", 0, {}, {}, 700, {"Долг 700.00"}, {}},
                      RowsCase{"paid_no_due", 0, {}, {}, 0, {}, {"Долг"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(PrinterTest, address_lines_centre_one_by_one_while_the_phone_block_centres_whole) {
  ReceiptData d = sample();
  d.address = QStringLiteral("Алматы\nпроспект Абая 150");
  d.phone = QStringLiteral("+7 701 000 00 01\nWA");
  const PdfPage p = page(d, 80);
  const PdfWord* city = p.find(QStringLiteral("Алматы"));
  const PdfWord* street = p.find(QStringLiteral("проспект"));
  const PdfWord* street2 = p.find(QStringLiteral("150"));
  const PdfWord* phone = p.find(QStringLiteral("+7"));
  const PdfWord* phone2 = p.find(QStringLiteral("WA"));
  ASSERT_TRUE(city && street && street2 && phone && phone2);
  EXPECT_NEAR((city->xMin + city->xMax) / 2, p.width / 2, 1.0);
  // The line is measured from the left edge of its first word to the right edge of its last, since
  // pdftotext gives a box for each word and not for the line.
  EXPECT_NEAR((street->xMin + street2->xMax) / 2, p.width / 2, 1.0);
  EXPECT_NEAR(phone->xMin, phone2->xMin, 0.5);  // one left edge for the block
  EXPECT_GT(phone2->yMin, phone->yMax - 0.5);
  // find() compares whole words, so "01" is the last group of the phone number and cannot match
  // inside "701".
  const PdfWord* phoneEnd = p.find(QStringLiteral("01"));
  ASSERT_TRUE(phoneEnd);
  // The number is the wider of the two phone lines, so it sets the width of the block and is
  // centred itself; "WA" starts at the same left edge instead of in the middle.
  EXPECT_NEAR((phone->xMin + phoneEnd->xMax) / 2, p.width / 2, 1.0);
}

TEST_F(PrinterTest, footer_replaces_the_thanks_line) {
  ReceiptData d = sample();
  d.footer = QStringLiteral("Ждём снова");
  const QString text = page(d, 80).text();
  EXPECT_TRUE(text.contains(QStringLiteral("Ждём снова")));
  EXPECT_FALSE(text.contains(QStringLiteral("Спасибо")));
}

// The multiplication sign is a word of its own because blanks stand around it, so it marks the
// quantity row. The right limit uses the 2 mm margin of 58 mm paper.
TEST_F(PrinterTest, long_name_wraps_above_its_quantity_row_inside_the_page) {
  ReceiptData d = sample();
  d.lines = {{QStringLiteral("Очень длинное название товара которое никак не помещается в одну строку чека"), 2, 30, 60}};
  const PdfPage p = page(d, 58);
  const PdfWord* first = p.find(QStringLiteral("Очень"));
  const PdfWord* last = p.find(QStringLiteral("чека"));
  const PdfWord* qty = p.find(QStringLiteral("×"));
  ASSERT_TRUE(first && last && qty);
  EXPECT_GT(last->yMin, first->yMax - 0.5);  // on a later line
  EXPECT_GT(qty->yMin, last->yMax - 0.5);    // the quantity row comes after the whole name
  for (const PdfWord& w : p.words) EXPECT_LE(w.xMax, p.width - 2 * Printers::kPtPerMm + 1.0);
}

// The 200 letters hold no blank to wrap at. The caption must still come back as one word at the
// left margin, and no box may pass the right one.
TEST_F(PrinterTest, a_right_cell_wider_than_the_row_leaves_the_caption_whole) {
  ReceiptData d = sample();
  d.payment = QString(200, QLatin1Char('W'));
  const PdfPage p = page(d, 58);
  const PdfWord* caption = p.find(QStringLiteral("Оплата"));
  ASSERT_TRUE(caption) << p.text().toStdString();  // not broken letter by letter
  EXPECT_NEAR(caption->xMin, 2 * Printers::kPtPerMm, 0.5);
  for (const PdfWord& w : p.words) EXPECT_LE(w.xMax, p.width - 2 * Printers::kPtPerMm + 1.0) << w.text.toStdString();
}

TEST_F(PrinterTest, test_document_has_title_lines_and_fixed_margins) {
  const auto p = readPdf(runTask(Printers::testPdf(QStringLiteral("Проверка"), {QStringLiteral("Строка один"), QStringLiteral("Строка два")}, 58)));
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->width, 58 * Printers::kPtPerMm, 1.0);
  const PdfWord* title = p->find(QStringLiteral("Проверка"));
  const PdfWord* two = p->find(QStringLiteral("два"));
  ASSERT_TRUE(title && two);
  EXPECT_NEAR(title->xMin, 4 * Printers::kPtPerMm, 0.5);  // 4 mm whatever the paper
  // The title is 14 points and the lines are 9, a ratio of about 1.556. The 4 mm margin above
  // differs from the 2 mm that a receipt has on the same 58 mm paper.
  EXPECT_NEAR(height(title) / height(two), 14.0 / 9, 0.004);
}

// ---- picking and printing ----

struct PickCase {
  const char* name;
  const char* wanted;
  std::optional<const char*> picked;
};

// Picking needs no PDF, home folder or service, so this suite stands outside PrinterTest and also
// runs where pdftotext is missing.
class PrinterPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(PrinterPick, picks_only_an_exact_listed_name) {
  const std::vector<PrinterInfo> printers{{QStringLiteral("Kitchen"), true}, {QStringLiteral("XP-58"), true}};
  const auto got = Printers::pick(printers, QString::fromUtf8(GetParam().wanted));
  // Both sides must agree on whether there is a printer before either optional is dereferenced
  // below.
  ASSERT_EQ(got.has_value(), GetParam().picked.has_value());
  if (got) {
    EXPECT_EQ(got->name, QString::fromUtf8(*GetParam().picked));
  }
}

INSTANTIATE_TEST_SUITE_P(Printers, PrinterPick,
                         ::testing::Values(PickCase{"exact", "XP-58", "XP-58"}, PickCase{"empty_name", "", std::nullopt},
                                           PickCase{"gone", "Office", std::nullopt},
                                           PickCase{"case_differs", "xp-58", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// "Off" is reported by the service but marked unavailable, so list() drops it and pick() can no
// longer find it by name. An empty optional from the service stands for a failed query, and
// callers see it as an empty list.
TEST_F(PrinterTest, list_keeps_available_printers_and_a_failing_service_gives_none) {
  PrintService fake;
  fake.list = [] {
    return std::optional<std::vector<PrinterInfo>>({{QStringLiteral("A"), true}, {QStringLiteral("Off"), false}, {QStringLiteral("B"), true}});
  };
  Printers::setService(fake);
  const auto listed = runTask(Printers::list());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, QStringLiteral("A"));
  EXPECT_EQ(listed[1].name, QStringLiteral("B"));
  EXPECT_FALSE(Printers::pick(listed, QStringLiteral("Off")));
  fake.list = [] { return std::optional<std::vector<PrinterInfo>>(); };
  Printers::setService(fake);
  EXPECT_TRUE(runTask(Printers::list()).empty());
}

// print() answers with an error code, and an empty string means success. Without a printer it
// gives "no_printer" before the service is called; with one, a false from the service becomes
// "print_failed".
TEST_F(PrinterTest, without_printer_or_dry_folder_nothing_is_printed) {
  bool called = false;
  PrintService fake;
  // The assignment both records the call and returns true, so the fake would report success if it
  // were reached.
  fake.print = [&](const QString&, const QByteArray&, const QString&) { return called = true; };
  Printers::setService(fake);
  EXPECT_EQ(runTask(Printers::print(std::nullopt, "%PDF", QStringLiteral("Tarvell-1"))), QStringLiteral("no_printer"));
  EXPECT_FALSE(called);
  fake.print = [](const QString&, const QByteArray&, const QString&) { return false; };
  Printers::setService(fake);
  EXPECT_EQ(runTask(Printers::print(PrinterInfo{QStringLiteral("A"), true}, "%PDF", QStringLiteral("Tarvell-1"))),
            QStringLiteral("print_failed"));
}

TEST_F(PrinterTest, dry_run_writes_each_job_into_the_folder_under_a_safe_unique_name) {
  FakeTime time;  // the clock stands still: every job lands in the same millisecond
  // Neither level of this path has been made by the test, so the dry run has to create both.
  const QString dir = at(QStringLiteral("dry/nested"));
  qputenv("TARVELL_POS_PRINT_DRY", dir.toUtf8());
  bool printed = false;
  PrintService fake;
  fake.print = [&](const QString&, const QByteArray&, const QString&) { return printed = true; };
  Printers::setService(fake);
  const QByteArray a = "%PDF-a", b = "%PDF-b", c = "%PDF-c";
  EXPECT_EQ(runTask(Printers::print(std::nullopt, a, QStringLiteral("Tarvell-17"))), QString());
  EXPECT_EQ(runTask(Printers::print(PrinterInfo{QStringLiteral("A"), true}, b, QStringLiteral("Tarvell-17"))), QString());
  EXPECT_EQ(runTask(Printers::print(std::nullopt, c, QStringLiteral("../../x/Tarvell 1/7\\.."))), QString());
  EXPECT_FALSE(printed);  // the printer is not used in this mode
  const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
  const QString ms = QString::number(async::nowMs());
  // Names are the millisecond, a dash and the job title, with slashes, backslashes and blanks
  // taken out: the third title shrinks to "....xTarvell17..", and ".pdf" follows. The second job
  // has the same title in the same millisecond, so it gets "-1" instead of overwriting the first.
  // Sorting by name puts "-17-1.pdf" before "-17.pdf", as a dash comes before a dot.
  EXPECT_EQ(files, (QStringList{ms + QStringLiteral("-....xTarvell17...pdf"), ms + QStringLiteral("-Tarvell-17-1.pdf"),
                                ms + QStringLiteral("-Tarvell-17.pdf")}));
  EXPECT_EQ(QFile(dir + QStringLiteral("/") + ms + QStringLiteral("-Tarvell-17.pdf")).size(), a.size());
  EXPECT_EQ(QDir(at(QStringLiteral("dry"))).entryList(QDir::Files).size(), 0);  // nothing outside the folder
}

// A regular file sits where the parent folder would have to be, so creating "sub" under it fails
// whatever the user's rights. The job then ends with "dry", not with the empty string of a written
// one.
TEST_F(PrinterTest, dry_folder_that_cannot_be_made_gives_dry) {
  QFile blocker(at(QStringLiteral("taken")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("TARVELL_POS_PRINT_DRY", (at(QStringLiteral("taken")) + QStringLiteral("/sub")).toUtf8());
  EXPECT_EQ(runTask(Printers::print(std::nullopt, "%PDF", QStringLiteral("Tarvell-test"))), QStringLiteral("dry"));
}

TEST_F(PrinterTest, a_receipt_page_renders_to_a_png_of_the_asked_width) {
  const QByteArray pdf = runTask(Printers::receiptPdf(sample(), 58));
  const auto png = runTask(Printers::renderPng(pdf, 0, 400));
  ASSERT_TRUE(png);
  QImage img;
  ASSERT_TRUE(img.loadFromData(*png, "PNG"));
  EXPECT_EQ(img.width(), 400);
  EXPECT_GT(img.height(), 400);  // a receipt is longer than wide
  // Pages count from 0 and the receipt has a single one, so page 1 gives no image, just as bytes
  // that are not a PDF do.
  EXPECT_FALSE(runTask(Printers::renderPng(pdf, 1, 400)));
  EXPECT_FALSE(runTask(Printers::renderPng("not a pdf", 0, 400)));
}

// ---- a real CUPS queue ----

TEST_F(PrinterTest, cups_queue_receives_the_receipt_unchanged) {
  CupsQueue cups;
  if (!cups.running()) {
    GTEST_SKIP() << cups.skipReason().toStdString();
  }
  const auto listed = runTask(Printers::list());
  const auto printer = Printers::pick(listed, QLatin1String(CupsQueue::kPrinter));
  ASSERT_TRUE(printer);
  const QByteArray pdf = runTask(Printers::receiptPdf(sample(), 80));
  EXPECT_EQ(runTask(Printers::print(printer, pdf, QStringLiteral("Tarvell-17"))), QString());
  // CUPS works through its queue on its own time, so an accepted job is waited for before its
  // output file is opened.
  ASSERT_TRUE(cups.waitJobs(1));
  QFile job(cups.jobs().first());
  ASSERT_TRUE(job.open(QIODevice::ReadOnly));
  const QByteArray out = job.readAll();
  // The job must match byte for byte: the PDF goes through the queue without being rendered or
  // converted on the way.
  EXPECT_EQ(out, pdf);
  const auto p = readPdf(out);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->text().contains(QStringLiteral("Чек 17")));
}

TEST_F(PrinterTest, cups_stopped_queue_is_not_offered_and_unknown_queue_fails) {
  CupsQueue cups;
  if (!cups.running()) {
    GTEST_SKIP() << cups.skipReason().toStdString();
  }
  // Disabling stops the queue without removing it. The service therefore still reports it, with
  // available false, and it is list() that leaves it out.
  ASSERT_TRUE(cups.admin(QStringLiteral("cupsdisable"), {QLatin1String(CupsQueue::kPrinter)}));
  const auto all = printing::printers();
  ASSERT_TRUE(all) << cupsLastErrorString();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().name, QLatin1String(CupsQueue::kPrinter));
  EXPECT_FALSE(all->front().available);
  EXPECT_TRUE(runTask(Printers::list()).empty());
  // This entry is built by hand and marked available, so the failure has to come from CUPS not
  // knowing the queue and not from the flag.
  EXPECT_EQ(runTask(Printers::print(PrinterInfo{QStringLiteral("no-such-queue"), true}, "%PDF-1.4",
                                    QStringLiteral("Tarvell-1"))),
            QStringLiteral("print_failed"));
}

}  // namespace
