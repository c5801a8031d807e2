// The X and Z reports of a shift: which lines a page holds, and the way it
// goes to the printer or the dry-run folder.

#include "core/base/assets.h"
#include "core/docs/printer.h"
#include "core/docs/shift_report.h"
#include "core/sales/shifts.h"
#include "tests/core/docs/docs_fixture.h"
#include "tests/core/docs/pdf_words.h"

#include <QDir>

namespace {

// Signs in with a shop five hours ahead of UTC, so that a report printing raw UTC times would
// fail. It also prepares the assets and clears the dry-run setting for the printing tests.
class ShiftReportTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    assets::setRoot(QStringLiteral(TARVELL_BUILD_DATA));
    qunsetenv("TARVELL_POS_PRINT_DRY");
    Json c = cfg(kShop);
    // The zone has to be in the configuration before signIn takes it. With it, 06:00 UTC prints as
    // 11:00.
    c["shop"]["timezone"] = "Asia/Tashkent";  // UTC+5 all year
    signIn(c);
  }
  void TearDown() override {
    qunsetenv("TARVELL_POS_PRINT_DRY");
    // Drops a fake service whose captured variables ended with the test body.
    Printers::setService({});
    assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
    ShopTest::TearDown();
  }
  // Takes the two amounts that decide the difference line and keeps the rest fixed. No difference
  // is stored, so the report has to work it out. In the main case the figures fit together: 1000
  // at opening + 3000 in cash − 200 of expenses = 3800 expected.
  static Json closedShift(double counted, double expected) {
    Json s = J(R"({"openedAt":"2025-03-08T06:00:00.000Z","closedAt":"2025-03-08T11:30:00.000Z",
                   "openedBy":"Айгуль","closedBy":"Дана","leftCash":1200,
                   "summary":{"salesCount":4,"sales":5000,"cash":3000,"card":1500,"online":500,"unpaid":0,
                              "canceled":1,"expenses":200,"opening":1000}})");
    s["countedCash"] = counted;
    s["summary"]["expectedCash"] = expected;
    return s;
  }
};

TEST_F(ShiftReportTest, the_open_shift_prints_an_x_report_without_closing_lines) {
  // Opens a real shift through Shifts, so its start is the test clock's time and not one from a
  // literal.
  Rec open = Shifts::open(1500.0);
  ASSERT_TRUE(open);
  const ShiftReportPage page = ShiftReport::of(*open).value();
  EXPECT_FALSE(page.closing);
  EXPECT_EQ(page.title, QStringLiteral("Лавка"));
  EXPECT_EQ(page.lines.first(), QStringLiteral("Отчёт за смену (X)"));
  EXPECT_TRUE(page.lines[1].startsWith(QStringLiteral("Открыта: 08.03.2025 17:00 · ")));
  // Captions that belong to a closed shift must not begin any line, which also rules out empty
  // placeholders for them.
  for (const char* absent : {"Закрыта", "Пересчитано", "Разница", "Оставлено в кассе"})
    for (const QString& l : page.lines) EXPECT_FALSE(l.startsWith(QString::fromUtf8(absent))) << l.toStdString();
  EXPECT_TRUE(page.lines.contains(QStringLiteral("В начале смены: 1\u202F500 ₸")));
}

TEST_F(ShiftReportTest, a_closed_shift_prints_all_eighteen_lines_from_its_stored_figures) {
  const ShiftReportPage page = ShiftReport::of(closedShift(3600, 3800)).value();
  EXPECT_TRUE(page.closing);
  // The blank entries separate the groups and count in the comparison, as does the order. The
  // difference is counted minus expected: 3600 − 3800 = −200, printed with U+2212, while a narrow
  // no-break space splits the thousands.
  const QStringList expected = {
      QStringLiteral("Закрытие смены (Z)"),
      QStringLiteral("Открыта: 08.03.2025 11:00 · Айгуль"),
      QStringLiteral("Закрыта: 08.03.2025 16:30 · Дана"),
      QString(),
      QStringLiteral("Продаж: 4"),
      QStringLiteral("Выручка: 5\u202F000 ₸"),
      QStringLiteral("Наличными: 3\u202F000 ₸"),
      QStringLiteral("Картой: 1\u202F500 ₸"),
      QStringLiteral("Онлайн: 500 ₸"),
      QStringLiteral("В долг: 0 ₸"),
      QStringLiteral("Возвраты и отмены: 1"),
      QStringLiteral("Расходы: 200 ₸"),
      QString(),
      QStringLiteral("В начале смены: 1\u202F000 ₸"),
      QStringLiteral("Должно быть наличных: 3\u202F800 ₸"),
      QStringLiteral("Пересчитано: 3\u202F600 ₸"),
      QStringLiteral("Разница: \u2212200 ₸"),
      QStringLiteral("Оставлено в кассе: 1\u202F200 ₸"),
  };
  EXPECT_EQ(page.lines, expected);
}

TEST_F(ShiftReportTest, no_difference_prints_zero) {
  // Equal amounts give a plain zero with no sign, and the line is still present.
  EXPECT_TRUE(ShiftReport::of(closedShift(3800, 3800))->lines.contains(QStringLiteral("Разница: 0 ₸")));
}

TEST_F(ShiftReportTest, without_printer_or_dry_folder_nothing_is_printed) {
  bool printed = false;
  PrintService fake;
  fake.list = [] { return std::optional<std::vector<PrinterInfo>>({{QStringLiteral("XP-58"), true}}); };
  // Sets the flag and returns it, so a call would both be noticed and count as a success.
  fake.print = [&](const QString&, const QByteArray&, const QString&) { return printed = true; };
  Printers::setService(fake);
  // No printer name is stored, and the listed one is not taken in its place. The amounts do not
  // matter here.
  EXPECT_EQ(runTask(ShiftReport::print(closedShift(1, 1))), QStringLiteral("no_printer"));
  EXPECT_FALSE(printed);
}

TEST_F(ShiftReportTest, the_chosen_printer_gets_a_page_as_wide_as_the_paper) {
  QString job;
  QByteArray bytes;
  PrintService fake;
  fake.list = [] { return std::optional<std::vector<PrinterInfo>>({{QStringLiteral("XP-58"), true}}); };
  fake.print = [&](const QString&, const QByteArray& b, const QString& j) {
    bytes = b;
    job = j;
    return true;
  };
  Printers::setService(fake);
  Prefs::set(QStringLiteral("printer"), "XP-58");
  Prefs::set(QStringLiteral("paper"), 58);
  EXPECT_EQ(runTask(ShiftReport::print(closedShift(3600, 3800))), QString());
  // The job name is fixed and carries no number, unlike that of a receipt.
  EXPECT_EQ(job, QStringLiteral("Tarvell-shift"));
  // The job name and the result are checked before this, so they are covered even without the PDF
  // tool.
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const auto page = readPdf(bytes);
  ASSERT_TRUE(page);
  EXPECT_NEAR(page->width, 58 * Printers::kPtPerMm, 1.0);
  EXPECT_TRUE(page->text().contains(QStringLiteral("Закрытие смены (Z)"))) << page->text().toStdString();
}

TEST_F(ShiftReportTest, the_dry_folder_takes_the_report_without_a_printer) {
  qputenv("TARVELL_POS_PRINT_DRY", at(QStringLiteral("dry")).toUtf8());
  EXPECT_EQ(runTask(ShiftReport::print(closedShift(1, 1))), QString());
  const QStringList files = QDir(at(QStringLiteral("dry"))).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // The name's beginning varies with the print, so just its end is compared.
  EXPECT_TRUE(files[0].endsWith(QStringLiteral("-Tarvell-shift.pdf")));
}

}  // namespace
