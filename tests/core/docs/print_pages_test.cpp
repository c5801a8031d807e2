// The page drawing of the Windows printing path, run here through a PDF
// printer: a long receipt comes out whole on paper of its own length.

#include "core/base/assets.h"
#include "core/docs/printer.h"
#include "plugins/printing.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"

#include <QImage>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

class PrintPages : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    assets::setRoot(QStringLiteral(TARVELL_BUILD_DATA));
  }
  void TearDown() override {
    assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
    HomeTest::TearDown();
  }
  // A receipt of n numbered goods lines, the total last.
  static QByteArray receipt(int n) {
    ReceiptData d;
    d.shopName = QStringLiteral("Лавка");
    d.number = QStringLiteral("17");
    d.date = QDateTime(QDate(2025, 3, 8), QTime(9, 5), Qt::UTC);
    d.cashier = QStringLiteral("Алия");
    for (int i = 0; i < n; ++i) d.lines.push_back({QStringLiteral("Товар %1").arg(i + 1), 1, 10, 10});
    d.itemsTotal = 10.0 * n;
    d.total = 10.0 * n;
    d.payment = QStringLiteral("Наличными");
    d.money = [](double v) { return QString::number(v, 'f', 2); };
    return runTask(Printers::receiptPdf(d, 80));
  }
  static std::unique_ptr<QPdfDocument> load(QTemporaryFile& file, const QByteArray& pdf) {
    EXPECT_TRUE(file.open());
    file.write(pdf);
    file.close();
    auto doc = std::make_unique<QPdfDocument>();
    EXPECT_EQ(doc->load(file.fileName()), QPdfDocument::Error::None);
    return doc;
  }
  // The lowest row with ink, as a share of the page height.
  static double lowestInk(QPdfDocument& doc, int page) {
    const QSizeF pt = doc.pagePointSize(page);
    const int w = 200, h = int(pt.height() * w / pt.width());
    const QImage img = doc.render(page, QSize(w, h)).convertToFormat(QImage::Format_RGB32);
    for (int y = img.height() - 1; y >= 0; --y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 128) return double(y) / img.height();
    return 0;
  }
};

TEST_F(PrintPages, a_sixty_line_receipt_comes_out_whole_on_paper_of_its_own_length) {
  const QByteArray pdf = receipt(60);
  QTemporaryFile inFile;
  auto in = load(inFile, pdf);
  ASSERT_EQ(in->pageCount(), 1);
  const QSizeF inSize = in->pagePointSize(0);
  ASSERT_GT(inSize.height(), 3 * inSize.width()) << "a long receipt";

  QTemporaryDir dir;
  QPrinter out(QPrinter::HighResolution);
  out.setOutputFormat(QPrinter::PdfFormat);
  out.setResolution(300);  // a receipt printer's; the PDF printer's own 1200 dpi only slows the test
  out.setOutputFileName(dir.filePath(QStringLiteral("job.pdf")));
  ASSERT_TRUE(printing::drawPdf(out, pdf, QStringLiteral("Чек 17")));

  QFile printed(dir.filePath(QStringLiteral("job.pdf")));
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  QTemporaryFile outFile;
  auto got = load(outFile, printed.readAll());
  ASSERT_EQ(got->pageCount(), 1);
  EXPECT_NEAR(got->pagePointSize(0).width(), inSize.width(), 1.0);
  EXPECT_NEAR(got->pagePointSize(0).height(), inSize.height(), 1.0);
  // The last lines (the totals) are on paper where the receipt has them.
  EXPECT_NEAR(lowestInk(*got, 0), lowestInk(*in, 0), 0.01);
}

TEST_F(PrintPages, a_document_that_does_not_load_is_not_reported_printed) {
  QTemporaryDir dir;
  QPrinter out(QPrinter::HighResolution);
  out.setOutputFormat(QPrinter::PdfFormat);
  out.setOutputFileName(dir.filePath(QStringLiteral("job.pdf")));
  EXPECT_FALSE(printing::drawPdf(out, QByteArray("not a pdf"), QStringLiteral("Чек")));
}

}  // namespace
