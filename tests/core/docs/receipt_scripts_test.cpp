// A receipt in a language that Roboto cannot write still prints its letters:
// the text read back from the PDF holds them, and a face that has them is
// embedded; so does every later document of the same run.

#include "core/base/assets.h"
#include "core/docs/printer.h"
#include "tests/core/docs/pdf_words.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct ScriptCase {
  const char* name;
  const char* shop;     // shop name, one word
  const char* product;  // product name, one word
  const char* face;     // embedded font face that carries the letters
};

class ReceiptScripts : public HomeTest, public ::testing::WithParamInterface<ScriptCase> {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    assets::setRoot(QStringLiteral(TARVELL_BUILD_DATA));
    if (!havePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  void TearDown() override {
    assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
    HomeTest::TearDown();
  }
};

// The names of the fonts a PDF embeds, as poppler's pdffonts lists them.
QString fontsOf(const QByteArray& pdf) {
  QTemporaryFile file;
  if (!file.open()) return {};
  file.write(pdf);
  file.flush();
  QProcess p;
  p.start(QStringLiteral("pdffonts"), {file.fileName()});
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The letters of a text: readers give Arabic back as presentation forms,
// in visual order, with blanks between them, and drop vowel signs; what is
// left tells real letters from empty boxes.
QString letters(const QString& s) {
  QString out;
  for (const QChar c : s.normalized(QString::NormalizationForm_KC))
    if (c.isLetter()) out += c;
  return out;
}

TEST_P(ReceiptScripts, prints_the_letters_with_a_face_that_has_them) {
  const ScriptCase c = GetParam();
  ReceiptData d;
  d.shopName = QString::fromUtf8(c.shop);
  d.number = QStringLiteral("17");
  d.date = QDateTime(QDate(2025, 3, 8), QTime(9, 5), Qt::UTC);
  d.lines = {{QString::fromUtf8(c.product), 2, 30, 60}};
  d.itemsTotal = d.total = 60;
  d.payment = QString::fromUtf8(c.product);
  d.money = [](double v) { return QString::number(v, 'f', 2); };
  // The second document is the one that counts: the first one loads the faces.
  runTask(Printers::receiptPdf(d, 80));
  const QByteArray pdf = runTask(Printers::receiptPdf(d, 80));
  const auto page = readPdf(pdf);
  ASSERT_TRUE(page.has_value());
  const QString text = letters(page->text());
  for (const char* word : {c.shop, c.product}) {
    const QString want = letters(QString::fromUtf8(word));
    // Readers differ in the order they give right-to-left runs in.
    QString reversed = want;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_TRUE(text.contains(want) || text.contains(reversed)) << word << " not in: " << page->text().toStdString();
  }
  const QString fonts = fontsOf(pdf);
  EXPECT_TRUE(fonts.contains(QLatin1String(c.face))) << c.face << " is not among: " << fonts.toStdString();
  EXPECT_TRUE(fonts.contains(QLatin1String("Roboto-Regular"))) << fonts.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, ReceiptScripts,
                         ::testing::Values(ScriptCase{"arabic", "متجر", "خبز", "NotoSansArabicUI"},
                                           ScriptCase{"thai", "ร้านค้า", "ขนมปัง", "NotoSansThaiUI"},
                                           ScriptCase{"hindi", "बाजार", "नमक", "NotoSansDevanagariUI"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
