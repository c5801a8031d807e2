/*
 * Checks how a stored order turns into a receipt and how that receipt leaves the shop, by SMS or
 * by print. Orders are JSON maps: sale() supplies a base one, a test overrides some fields, and
 * Receipts::of, smsText, sendSms or print work from the result. Preferences, the store, the
 * language and the print service are shared process-wide, so set-up comes before the call under
 * test and the fixtures put back what they changed. Checks that read a PDF need pdftotext and are
 * skipped without it. The last test follows one sale from the cart to its receipt and SMS text.
 */
#include "core/docs/receipts.h"

#include "core/base/assets.h"
#include "core/sales/biz.h"
#include "core/docs/printer.h"
#include "tests/core/docs/docs_fixture.h"
#include "tests/core/docs/pdf_words.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace {

// A sale of bread and a T-shirt with a discount, paid in cash.
Json sale() {
  // The figures agree with each other: 2 × 30 + 500 + 0 = 560, less the discount of 60, gives 500.
  // Tests below rely on these sums, so a change here has to be carried into their expected texts.
  // The bare string among the items and the empty label are deliberate edge cases for the reading
  // of lines.
  return J(R"({"uuid":"o-17","code":17,"createdAt":"2025-03-08T06:30:00.000Z","status":"done",
               "paid":true,"paymentMethod":"cash","prepaid":0,
               "items":[{"productId":"p1","name":"Хлеб","qty":2,"price":30},
                        "not an item",
                        {"productId":"p2","name":"Футболка","label":"M","qty":1,"price":500},
                        {"productId":"p3","name":"Пакет","label":"","qty":1,"price":0}],
               "itemsTotal":560,"discount":60,"total":500})");
}

// Adds nothing to ShopTest but a suite name of its own; the parameterized fixtures below inherit
// the same set-up through it.
class ReceiptsTest : public ShopTest {};

struct NumberCase {
  // Becomes the suffix of the generated test's name, so it must be unique within the table and
  // hold letters, digits and underscores alone.
  const char* name;
  const char* status;
  const char* number;
};

class ReceiptNumber : public ReceiptsTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReceiptNumber, canceled_and_returned_orders_carry_their_status) {
  Json o = sale();
  // The base sale is "done", so the status is replaced before the order is read.
  o["status"] = GetParam().status;
  EXPECT_EQ(Receipts::of(o).number, QString::fromUtf8(GetParam().number));
}

// Canceled and returned orders get a suffix after the code, while "done" leaves the bare number.
// The last row stores an empty status, which also gives the plain "17".
INSTANTIATE_TEST_SUITE_P(Receipts, ReceiptNumber,
                         ::testing::Values(NumberCase{"canceled", "canceled", "17 · ОТМЕНЁН"},
                                           NumberCase{"returned", "returned", "17 · ВОЗВРАТ"},
                                           NumberCase{"done", "done", "17"}, NumberCase{"new", "", "17"}),
                         [](const auto& info) { return info.param.name; });

struct PayCase {
  const char* name;
  const char* order;  // fields over the sale
  // Cash handed over by the buyer; nullopt stands for an amount that was not given, which differs
  // from zero.
  std::optional<double> received;
  const char* payment;
  // Optional, so that a figure absent from the receipt is told apart from one that is zero.
  std::optional<double> due, change;
};

class ReceiptPayment : public ReceiptsTest, public ::testing::WithParamInterface<PayCase> {};

TEST_P(ReceiptPayment, payment_due_and_change_follow_what_was_paid) {
  Json o = sale();
  // The update replaces top-level keys and leaves the others as in sale(). A row that sets just
  // the total is therefore still a paid cash order.
  o.update(J(GetParam().order));
  const ReceiptData d = Receipts::of(o, GetParam().received);
  EXPECT_EQ(d.payment, QString::fromUtf8(GetParam().payment));
  // These compare whole optionals, so a due or change figure that appears where none is expected
  // fails the test as well as a wrong one.
  EXPECT_EQ(d.due, GetParam().due);
  EXPECT_EQ(d.change, GetParam().change);
  EXPECT_EQ(d.received, GetParam().received);
}

// Part payment leaves 1000 − 300 = 700 due and puts the prepaid amount into the payment text; with
// nothing prepaid the text becomes a debt and all 1000 is due. Change is received minus total:
// 1000 − 940 = 60. When the cash falls short it goes negative, 880 − 940 = −60, instead of
// disappearing.
INSTANTIATE_TEST_SUITE_P(
    Receipts, ReceiptPayment,
    ::testing::Values(PayCase{"paid_card", R"({"paymentMethod":"card"})", std::nullopt, "Картой", std::nullopt, std::nullopt},
                      PayCase{"part_paid", R"({"paid":false,"prepaid":300,"total":1000})", std::nullopt, "Наличными 300 ₸", 700.0, std::nullopt},
                      PayCase{"unpaid", R"({"paid":false,"prepaid":0,"total":1000})", std::nullopt, "В долг", 1000.0, std::nullopt},
                      PayCase{"change", R"({"total":940})", 1000.0, "Наличными", std::nullopt, 60.0},
                      PayCase{"short", R"({"total":940})", 880.0, "Наличными", std::nullopt, -60.0}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReceiptsTest, receipt_reads_lines_shop_settings_and_captions) {
  // Preferences are written before Receipts::of runs, because the shop details are copied into the
  // ReceiptData it returns. The phone is left unset on purpose and must come out empty.
  Prefs::set(QStringLiteral("rcptAddress"), "ул. Абая, 1");
  Prefs::set(QStringLiteral("footer"), "Ждём снова");
  const ReceiptData d = Receipts::of(sale());
  EXPECT_EQ(d.shopName, QStringLiteral("Лавка"));
  EXPECT_EQ(d.address, QStringLiteral("ул. Абая, 1"));
  EXPECT_EQ(d.phone, QString());
  EXPECT_EQ(d.date, QDateTime(QDate(2025, 3, 8), QTime(6, 30), Qt::UTC));
  ASSERT_EQ(d.lines.size(), 3u);  // the entry that is not a map is skipped
  EXPECT_EQ(d.lines[0].name, QStringLiteral("Хлеб"));
  // The sum of a line is quantity times price, here 2 × 30.
  EXPECT_EQ(d.lines[0].sum, 60);
  EXPECT_EQ(d.lines[1].name, QStringLiteral("Футболка · M"));
  EXPECT_EQ(d.lines[2].name, QStringLiteral("Пакет"));  // an empty label adds nothing
  EXPECT_EQ(d.cashier, QStringLiteral("Айгуль"));        // the owner sold it: the merchant, trimmed
  EXPECT_EQ(d.footer, QStringLiteral("Ждём снова"));
  EXPECT_EQ(d.labels.value(QStringLiteral("debt")), QStringLiteral("К доплате"));
  // Thousands are split by a narrow no-break space and the fraction takes a comma and two digits.
  // Whole amounts show no fraction, as the "500 ₸" in the SMS text below.
  EXPECT_EQ(d.money(1234.5), QStringLiteral("1\u202F234,50 ₸"));
}

// The order holds just the employee's id, and the name is looked up in the store when the receipt
// is made. Once the record is removed the same order has no cashier at all: it does not fall back
// to the merchant, who stands in when the order names no employee.
TEST_F(ReceiptsTest, cashier_is_the_employee_while_the_record_lives) {
  store().put(QStringLiteral("employees"), J(R"({"uuid":"e1","name":"Дана"})"));
  Json o = sale();
  o["actorEmployeeId"] = "e1";
  EXPECT_EQ(Receipts::of(o).cashier, QStringLiteral("Дана"));
  store().remove(QStringLiteral("employees"), QStringLiteral("e1"));
  EXPECT_EQ(Receipts::of(o).cashier, std::nullopt);
}

TEST_F(ReceiptsTest, walk_in_buyer_has_no_client_line_and_no_sms_phone) {
  // A name and a phone without a clientId still count as a walk-in buyer, so both are ignored.
  Json o = sale();
  o["clientName"] = "Покупатель";
  o["clientPhone"] = "+7 701 000 00 01";
  EXPECT_EQ(Receipts::of(o).client, std::nullopt);
  EXPECT_EQ(Receipts::smsPhone(o), QString());
  // The refusal comes back as the message itself, and the next check proves that no request left
  // for the server.
  EXPECT_EQ(runTask(Receipts::sendSms(o)), QStringLiteral("У покупателя нет номера телефона"));
  EXPECT_TRUE(server.seen().empty());
  // The clientId is what turns the same name into a client line and makes the phone usable.
  o["clientId"] = "c1";
  o["clientPhone"] = "+7 (701) 000-00-01";
  EXPECT_EQ(Receipts::of(o).client, QStringLiteral("Покупатель"));
  // The plus, spaces, brackets and dashes are dropped, leaving the digits alone.
  EXPECT_EQ(Receipts::smsPhone(o), QStringLiteral("77010000001"));
}

// Compares the text as a whole, so line order, rules and indents all count. The shop name is put
// in capitals, and the discount carries a minus sign, not a hyphen. With 200 prepaid on a total of
// 500 the text ends with 300 due. A change to the layout of a line has to be repeated here.
TEST_F(ReceiptsTest, sms_text_is_the_plain_receipt) {
  Json o = sale();
  o["paid"] = false;
  o["prepaid"] = 200;
  EXPECT_EQ(Receipts::smsText(o), QStringLiteral("ЛАВКА\n"
                                                 "Чек №17 · 08.03.2025 06:30\n"
                                                 "————————————\n"
                                                 "2 × Хлеб\n"
                                                 "   = 60 ₸\n"
                                                 "1 × Футболка · M\n"
                                                 "   = 500 ₸\n"
                                                 "1 × Пакет\n"
                                                 "   = 0 ₸\n"
                                                 "————————————\n"
                                                 "Скидка: −60 ₸\n"
                                                 "ИТОГО: 500 ₸\n"
                                                 "Оплата: Наличными 200 ₸\n"
                                                 "К доплате: 300 ₸\n"
                                                 "Спасибо за покупку!"));
}

struct SmsCase {
  const char* name;
  int status;
  const char* body;
  // What sendSms returns for the buyer's screen; an empty text means the SMS was accepted.
  const char* message;
};

class SmsAnswer : public ReceiptsTest, public ::testing::WithParamInterface<SmsCase> {};

TEST_P(SmsAnswer, server_answers_become_messages) {
  // The reply is set up before the send, since the request runs to its end inside runTask.
  answer(GetParam().status, GetParam().body);
  Json o = sale();
  o["clientId"] = "c1";
  o["clientName"] = "Ерлан";
  o["clientPhone"] = "+7 701 000 00 01";
  EXPECT_EQ(runTask(Receipts::sendSms(o)), QString::fromUtf8(GetParam().message));
  const auto sent = seen("/sms/send");
  // Exactly one request for all rows, so a failed send is not repeated by itself.
  ASSERT_EQ(sent.size(), 1u);
  const Json body = J(sent[0].body.c_str());
  EXPECT_EQ(body["phone"], "77010000001");
  EXPECT_EQ(body["client_name"], "Ерлан");
  // The server gets the same text that smsText gives for this order, so the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(qs(body["text"].get<std::string>()), Receipts::smsText(o));
}

// Both 429 rows lead to the same message although one body has a "code" and the other just an
// "error". A 500 with an empty body gets the general failure text.
INSTANTIATE_TEST_SUITE_P(
    Receipts, SmsAnswer,
    ::testing::Values(SmsCase{"ok", 200, "{}", ""},
                      SmsCase{"daily", 429, R"({"code":"sms_daily"})", "Этому покупателю сегодня SMS уже отправляли"},
                      SmsCase{"rate", 429, R"({"error":"rate"})", "Этому покупателю сегодня SMS уже отправляли"},
                      SmsCase{"forbidden", 403, R"({"code":"forbidden"})", "SMS-чеки недоступны для этого магазина"},
                      SmsCase{"balance", 402, R"({"code":"no_balance"})", "SMS закончились — напишите в службу поддержки"},
                      SmsCase{"bad_phone", 400, R"({"code":"bad_phone"})", "Неверный номер телефона"},
                      SmsCase{"other", 500, "{}", "Не удалось отправить SMS"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReceiptsTest, sms_without_connection_says_so) {
  // Port 1 of the local machine normally has no listener, so the connection itself fails and no
  // HTTP status exists to be mapped to a message.
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  Json o = sale();
  o["clientId"] = "c1";
  o["clientPhone"] = "87010000001";
  EXPECT_EQ(runTask(Receipts::sendSms(o)), QStringLiteral("Нет связи с интернетом. SMS не отправлено."));
}

TEST_F(ReceiptsTest, staff_without_the_sms_right_cannot_send) {
  Json c = cfg(kShop, "staff");
  // The right is withdrawn in the configuration before signIn receives it.
  c["employee_perms"] = J(R"({"canSendSms":false})");
  signIn(c);
  // A success reply stands ready so that a request that did go out would return an empty text and
  // show up in seen(). The refusal below must therefore be made before the network is reached. Its
  // wording is the same as for a 403 from the server.
  answer(200, "{}");
  Json o = sale();
  o["clientId"] = "c1";
  o["clientPhone"] = "87010000001";
  EXPECT_FALSE(Receipts::smsAllowed());
  EXPECT_EQ(runTask(Receipts::sendSms(o)), QStringLiteral("SMS-чеки недоступны для этого магазина"));
  EXPECT_TRUE(seen("/sms/send").empty());
}

TEST_F(ReceiptsTest, settings_have_their_defaults) {
  EXPECT_EQ(Receipts::printerName(), QString());
  EXPECT_EQ(Receipts::paper(), 80);
  EXPECT_TRUE(Receipts::autoPrint());
  EXPECT_EQ(Receipts::smsMode(), QStringLiteral("button"));
  // A fractional width is not rounded or cut to 58: the stored value is passed over and the
  // default of 80 applies.
  Prefs::set(QStringLiteral("paper"), 58.5);  // not an integer
  EXPECT_EQ(Receipts::paper(), 80);
  // print() answers with short codes, and reason() turns them into text for the user. The code
  // "dry" gets the general printing failure.
  EXPECT_EQ(Receipts::reason(QStringLiteral("no_printer")), QStringLiteral("Принтер чеков не выбран. Выберите его в настройках."));
  EXPECT_EQ(Receipts::reason(QStringLiteral("dry")), QStringLiteral("Не удалось напечатать. Проверьте, что принтер включён."));
}

// Prepares for real PDF output: the assets come from the build data instead of the test assets,
// and printing starts with no dry-run folder and no chosen printer.
class ReceiptPrint : public ReceiptsTest {
 protected:
  void SetUp() override {
    ReceiptsTest::SetUp();
    assets::setRoot(QStringLiteral(TARVELL_BUILD_DATA));
    // A value inherited from the developer's shell would send the receipts to a folder and bypass
    // the fake printers.
    qunsetenv("TARVELL_POS_PRINT_DRY");
  }
  void TearDown() override {
    qunsetenv("TARVELL_POS_PRINT_DRY");
    // The fakes hold references to local variables of the test body, which are gone by now, so the
    // service is dropped before anything else could call it.
    Printers::setService({});
    assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
    ReceiptsTest::TearDown();
  }
};

// A printer that is merely listed is not picked on its own. A stored name that the list no longer
// holds gives the same code as no name at all.
TEST_F(ReceiptPrint, no_chosen_printer_and_no_dry_folder_is_no_printer) {
  PrintService fake;
  fake.list = [] { return std::optional<std::vector<PrinterInfo>>({{QStringLiteral("XP-58"), true}}); };
  Printers::setService(fake);
  EXPECT_EQ(runTask(Receipts::print(sale())), QStringLiteral("no_printer"));
  Prefs::set(QStringLiteral("printer"), "Office");  // no longer listed
  EXPECT_EQ(runTask(Receipts::print(sale())), QStringLiteral("no_printer"));
}

TEST_F(ReceiptPrint, chosen_printer_gets_the_receipt_under_its_job_name) {
  QString printedOn, job;
  QByteArray bytes;
  PrintService fake;
  fake.list = [] { return std::optional<std::vector<PrinterInfo>>({{QStringLiteral("XP-58"), true}}); };
  // Records what the print call was given and reports success. The captured variables must outlive
  // the print task, which runTask ensures by finishing it here.
  fake.print = [&](const QString& p, const QByteArray& b, const QString& j) {
    printedOn = p;
    bytes = b;
    job = j;
    return true;
  };
  Printers::setService(fake);
  Prefs::set(QStringLiteral("printer"), "XP-58");
  Prefs::set(QStringLiteral("paper"), 58);
  // An empty answer means the receipt was printed. The received 1000 against a total of 500 is
  // what produces the change of 500 looked for in the PDF.
  EXPECT_EQ(runTask(Receipts::print(sale(), 1000.0)), QString());
  EXPECT_EQ(printedOn, QStringLiteral("XP-58"));
  EXPECT_EQ(job, QStringLiteral("Tarvell-17"));
  // Placed after the checks of printer and job name, so that these still run on a machine without
  // pdftotext.
  if (!havePdfToText()) {
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  const auto page = readPdf(bytes);
  ASSERT_TRUE(page);
  // The page width is measured in points and compared with the 58 mm of paper within one point,
  // which leaves room for rounding.
  EXPECT_NEAR(page->width, 58 * Printers::kPtPerMm, 1.0);
  EXPECT_TRUE(page->text().contains(QStringLiteral("Сдача 500 ₸"))) << page->text().toStdString();
}

TEST_F(ReceiptPrint, dry_folder_takes_the_receipt_without_any_printer) {
  // The variable is set inside the test, and TearDown clears it so that later tests do not print
  // into this folder.
  qputenv("TARVELL_POS_PRINT_DRY", at(QStringLiteral("dry")).toUtf8());
  EXPECT_EQ(runTask(Receipts::print(sale())), QString());
  const QStringList files = QDir(at(QStringLiteral("dry"))).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // The name begins with the clock's milliseconds, so this equality needs the clock to read the
  // same here as it did during the print.
  EXPECT_EQ(files[0], QString::number(async::nowMs()) + QStringLiteral("-Tarvell-17.pdf"));
}

// A receipt in a right-to-left language is mirrored: captions on the right,
// amounts on the left, lines from the right edge; amounts, dates, phone
// numbers and Latin names still read left to right.
struct MirrorCase {
  const char* lang;
  const char* total;  // the caption "ИТОГО" in that language
  bool rtl;
};

class ReceiptMirror : public ReceiptPrint, public ::testing::WithParamInterface<MirrorCase> {
 protected:
  // Language and dictionary outlive the test, so both return to the Russian defaults before the
  // base fixture cleans up.
  void TearDown() override {
    I18n::setLang(QStringLiteral("ru"));
    I18n::setDictionary({});
    ReceiptPrint::TearDown();
  }
  // The words on the base line of w, in page order.
  static std::vector<PdfWord> lineOf(const PdfPage& p, const PdfWord& w) {
    // Words count as one line when their bottom edges differ by less than a point. The given word
    // is part of the result, and sorting by the left edge makes the order independent of how the
    // PDF text was extracted.
    std::vector<PdfWord> out;
    for (const PdfWord& o : p.words)
      if (std::abs(o.yMax - w.yMax) < 1.0) out.push_back(o);
    std::sort(out.begin(), out.end(), [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
    return out;
  }
  // Each word starts right of where the one before it ends.
  static void expectLeftToRight(const PdfPage& p, const QStringList& words) {
    // Compares neighbours, so a list of one word passes without being looked up.
    for (qsizetype i = 1; i < words.size(); ++i) {
      const PdfWord* a = p.find(words[i - 1]);
      const PdfWord* b = p.find(words[i]);
      // A failed assertion leaves this helper but not the test that called it, so the checks after
      // the call still run.
      ASSERT_TRUE(a && b) << words.join(u' ').toStdString() << " in " << p.text().toStdString();
      // Half a point of overlap is tolerated between neighbouring word boxes.
      EXPECT_LT(a->xMax, b->xMin + 0.5) << words[i - 1].toStdString() << " before " << words[i].toStdString();
    }
  }
};

TEST_P(ReceiptMirror, captions_stand_on_the_reading_side_and_values_keep_their_order) {
  const MirrorCase c = GetParam();
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  // Just the total's caption is translated, which is enough to give the line under test text in
  // the right script.
  I18n::setDictionary({{QString::fromLatin1(c.lang), {{QStringLiteral("ИТОГО"), QString::fromUtf8(c.total)}}}});
  I18n::setLang(QString::fromLatin1(c.lang));
  Prefs::set(QStringLiteral("rcptPhone"), "+992 900 11 22 33");
  // The prices 300 and 477 add up to 777, a number that neither line shows as its own sum, so a
  // search for it does not land on an item. The first name mixes Latin letters, digits and a
  // percent sign; the second is Arabic, so both directions occur on the same page.
  const Json order = J(R"({"uuid":"o-18","code":18,"createdAt":"2025-03-08T06:30:00.000Z","status":"done",
                           "paid":true,"paymentMethod":"cash","prepaid":0,
                           "items":[{"productId":"p1","name":"Milk 3.2% 1 l","qty":1,"price":300},
                                    {"productId":"p2","name":"خبز","qty":1,"price":477}],
                           "itemsTotal":777,"discount":0,"total":777})");
  // The captions travel inside the ReceiptData, so the language must be set before this call.
  const ReceiptData d = Receipts::of(order);
  const auto page = readPdf(runTask(Printers::receiptPdf(d, 80)));
  ASSERT_TRUE(page);
  const double margin = 4 * Printers::kPtPerMm;

  const PdfWord* amount = page->find(QStringLiteral("777"));
  ASSERT_TRUE(amount) << page->text().toStdString();
  // Each range starts inverted, with its left edge far right and its right edge at zero, so the
  // first word found sets both. If the line has no caption, the caption's left edge stays at 1e9
  // and the assertion after the loop stops the test.
  double amountLeft = 1e9, amountRight = 0, captionLeft = 1e9, captionRight = 0;
  for (const PdfWord& w : lineOf(*page, *amount)) {
    const bool money = w.text == QStringLiteral("777") || w.text == QStringLiteral("₸");
    (money ? amountLeft : captionLeft) = std::min(money ? amountLeft : captionLeft, w.xMin);
    (money ? amountRight : captionRight) = std::max(money ? amountRight : captionRight, w.xMax);
  }
  ASSERT_LT(captionLeft, captionRight) << "no caption beside the total: " << page->text().toStdString();
  // The amount and its caption swap sides. The caption must touch the margin where reading begins,
  // and the amount in a mirrored receipt must touch the opposite one.
  if (c.rtl) {
    EXPECT_GT(captionLeft, amountRight);
    EXPECT_NEAR(captionRight, page->width - margin, 2.0);  // a glyph's side bearing
    EXPECT_NEAR(amountLeft, margin, 1.0);
  } else {
    EXPECT_LT(captionRight, amountLeft);
    EXPECT_NEAR(captionLeft, margin, 1.0);
  }

  // A Latin name starts from the reading side and keeps its word order.
  expectLeftToRight(*page, {QStringLiteral("Milk"), QStringLiteral("3.2%"), QStringLiteral("1"), QStringLiteral("l")});
  const PdfWord* first = page->find(QStringLiteral("Milk"));
  const PdfWord* last = page->find(QStringLiteral("l"));
  ASSERT_TRUE(first && last);
  // The Latin name keeps its inner order in both layouts, so its last word meets the right margin
  // when mirrored and its first word meets the left margin otherwise.
  if (c.rtl)
    EXPECT_NEAR(last->xMax, page->width - margin, 1.0);
  else
    EXPECT_NEAR(first->xMin, margin, 1.0);
  expectLeftToRight(*page, {QStringLiteral("+992"), QStringLiteral("900"), QStringLiteral("11"), QStringLiteral("22"),
                            QStringLiteral("33")});
  // The expected words are taken from the receipt's own date, so the check concerns their order
  // and not the time zone.
  expectLeftToRight(*page, {d.date.toString(QStringLiteral("dd.MM.yyyy")), d.date.toString(QStringLiteral("HH:mm"))});
}

// English runs through the same checks as a control for the unmirrored layout.
INSTANTIATE_TEST_SUITE_P(Receipts, ReceiptMirror,
                         ::testing::Values(MirrorCase{"ar", "المجموع", true}, MirrorCase{"fa", "جمع", true},
                                           MirrorCase{"en", "TOTAL", false}),
                         [](const auto& info) { return std::string(info.param.lang); });

}  // namespace

namespace {

// The whole way of one sale: the loyalty rules and the promo code price the
// cart, the sale is recorded, its promo use is queued and its receipt shows
// the gift at no charge.
TEST_F(ReceiptsTest, a_recorded_sale_counts_its_promo_and_lists_its_gift) {
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));  // uses stay queued
  Bonuses::install();
  Promos::install();
  store().put(QStringLiteral("products"), J(R"({"uuid":"A","name":"Кофе","price":500})"));
  store().put(QStringLiteral("products"), J(R"({"uuid":"G","name":"Кружка","price":900,"cost":120})"));
  // The cart holds 2 × 500 = 1000, exactly the minimum, so reaching the threshold is enough. The
  // promo code later lowers the total to 900 and the gift still stands, so the minimum is compared
  // with the sum before that discount.
  Prefs::set(Bonuses::_key(), J(R"([{"id":"r1","kind":"spend_gift","minTotal":1000,"giftId":"G"}])"));
  Prefs::set(Promos::_key(), J(R"([{"code":"SALE","kind":"amount","value":100,"active":true,"uses":0}])"));
  Cart cart(QStringLiteral("1"));
  CartLine line;
  line.productId = QStringLiteral("A");
  line.name = QStringLiteral("Кофе");
  line.price = 500;
  line.qty = 2;
  cart.lines.push_back(line);
  // The code is found despite the spaces around it and its lower case.
  cart.promo = Promos::byCode(QStringLiteral(" sale "));
  ASSERT_TRUE(cart.promo);
  // 1000 less the promo's 100; the mug's own price of 900 is not added.
  EXPECT_EQ(cart.total(), 900);
  const Rec order = Biz::sell(cart, QStringLiteral("cash"), 900);
  ASSERT_TRUE(order);
  // Recording the sale raises the counter from 0 to 1 on this device, although the server cannot
  // be reached.
  EXPECT_EQ(Promos::all()[0]["uses"], 1);
  const Json& queued = Prefs::value(QStringLiteral("promoUses"));
  ASSERT_EQ(queued.size(), 1u);
  // The queued use is tied to the order by its uuid and carries the promo's discount alone, so the
  // value of the gift is not part of it.
  EXPECT_EQ(queued[0]["order_id"], (*order)["uuid"]);
  EXPECT_EQ(queued[0]["discount"], 100);
  // Change follows the discounted total: 1000 − 900 = 100.
  const ReceiptData d = Receipts::of(*order, 1000.0);
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(d.lines[1].name, QStringLiteral("Кружка · подарок"));
  EXPECT_EQ(d.lines[1].sum, 0);
  EXPECT_EQ(d.change, 100);
  EXPECT_TRUE(Receipts::smsText(*order).contains(QStringLiteral("1 × Кружка · подарок\n   = 0 ₸")));
}

}  // namespace
