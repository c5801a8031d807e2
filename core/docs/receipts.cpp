/*
 * Turns a stored order into one printable model and delivers it as a PDF to the receipt printer or
 * as plain text by SMS. Both ways start from of(), so amounts and payment state are worked out in
 * one place and agree. The till's settings are read from Prefs on each call; shop, merchant and
 * rights come from App. Sending and printing are coroutines that take the order by value, which
 * keeps it alive while they wait. They answer with an empty text on success; a print code still
 * has to go through reason() to become a message.
 */
#include "core/docs/receipts.h"

#include "core/session/api.h"
#include "core/sales/biz.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/docs/printer.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/base/util.h"

namespace {

QString text(const Json& obj, const char* key) { return textOf(member(obj, key)); }

QString prefText(const char* key) { return Prefs::getText(QLatin1String(key)).value_or(QString()); }

// An order made by an employee gets the name found in the local store, and none at all when the
// store is closed or lacks the record: it does not fall back to the merchant, who would then be
// shown for someone else's sale. The merchant's name is used only when the order names no
// employee.
std::optional<QString> cashierOf(const Json& order) {
  QString name;
  const QString employee = text(order, "actorEmployeeId");
  if (!employee.isEmpty()) {
    const auto& store = App::I().store();
    if (store && !store->isClosed()) {
      if (Rec e = store->get(QLatin1String(records::coll::kEmployees), employee)) name = text(*e, "name");
    }
  } else {
    name = text(App::I().merchant(), "name");
  }
  name = name.trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace

// Translated anew on each call and not cached, so a receipt built after a language switch has its
// captions in the new language.
QHash<QString, QString> Receipts::labels() {
  return {
      {QStringLiteral("receipt"), i18n::t(QStringLiteral("Чек №"))},
      {QStringLiteral("cashier"), i18n::t(QStringLiteral("Кассир"))},
      {QStringLiteral("client"), i18n::t(QStringLiteral("Клиент"))},
      {QStringLiteral("subtotal"), i18n::t(QStringLiteral("Товары"))},
      {QStringLiteral("discount"), i18n::t(QStringLiteral("Скидка"))},
      {QStringLiteral("total"), i18n::t(QStringLiteral("ИТОГО"))},
      {QStringLiteral("payment"), i18n::t(QStringLiteral("Оплата"))},
      {QStringLiteral("received"), i18n::t(QStringLiteral("Получено"))},
      {QStringLiteral("change"), i18n::t(QStringLiteral("Сдача"))},
      {QStringLiteral("debt"), i18n::t(QStringLiteral("К доплате"))},
      {QStringLiteral("thanks"), i18n::t(QStringLiteral("Спасибо за покупку!"))},
  };
}

ReceiptData Receipts::of(const Json& order, std::optional<double> received) {
  ReceiptData d;
  d.shopName = text(App::I().shop(), "name");
  if (d.shopName.isEmpty()) d.shopName = QLatin1String(kFallbackShopName);
  d.address = address();
  d.phone = phone();
  d.number = text(order, "code");
  // Only these two statuses are added to the number, in capitals, so that the paper of a canceled
  // or returned order can't pass for that of a valid sale.
  const QString status = text(order, "status");
  if (status == QLatin1String("canceled") || status == QLatin1String("returned"))
    d.number += QString::fromUtf8(Biz::kSeparator) + Biz::statusLabel(status).toUpper();
  // A missing or unreadable creation time becomes the current shop time, so the receipt still
  // carries a date.
  d.date = ShopClock::parse(member(order, "createdAt")).value_or(ShopClock::now());
  d.cashier = cashierOf(order);
  const QString clientName = text(order, "clientName").trimmed();
  // A name without a client id is left out; both are needed.
  if (!text(order, "clientId").isEmpty() && !clientName.isEmpty()) d.client = clientName;

  const Json& items = member(order, "items");
  if (items.is_array()) {
    for (const Json& item : items) {
      if (!item.is_object()) continue;
      ReceiptLine l;
      l.name = text(item, "name");
      const QString label = text(item, "label");
      if (!label.isEmpty()) l.name += QString::fromUtf8(Biz::kSeparator) + label;
      l.qty = util::toD(member(item, "qty"));
      l.price = util::toD(member(item, "price"));
      // Rounded per line, because a weighed quantity gives fractions of a cent: 0.35 at 199.99 is
      // 69.9965 and becomes 70.00. The order's own totals are read below as stored and are not
      // added up from these lines.
      l.sum = util::round2(l.price * l.qty);
      d.lines.push_back(l);
    }
  }
  d.itemsTotal = util::toD(member(order, "itemsTotal"));
  d.discount = util::toD(member(order, "discount"));
  const double total = util::toD(member(order, "total"));
  const double prepaid = util::toD(member(order, "prepaid"));
  const Json& paidValue = member(order, "paid");
  // Only a real boolean true counts as paid; a missing value, a number or a text leaves the order
  // unpaid.
  const bool paid = paidValue.is_boolean() && paidValue.get<bool>();
  d.total = total;
  const QString method = Biz::payLabel(text(order, "paymentMethod"));
  // Three cases: paid in full shows the method, part paid shows the method with the prepaid
  // amount, and nothing paid shows the debt caption. An unpaid order of 500 with 200 prepaid
  // prints the method and 200 here, and 300 as due below.
  if (paid) {
    d.payment = method;
  } else if (prepaid > 0) {
    d.payment = method + QLatin1Char(' ') + App::I().m(prepaid);
  } else {
    d.payment = i18n::t(QStringLiteral("В долг"));
  }
  d.received = received;
  // Set only when the cash handed over is known: 1000 received for 730 gives 270.
  if (received) d.change = util::round2(*received - total);
  if (!paid) d.due = util::round2(total - prepaid);
  // Captures nothing and asks App at the time of the call, so the model can be moved into another
  // task without holding on to this function's locals.
  d.money = [](double v) { return App::I().m(v); };
  d.labels = labels();
  const QString foot = footer();
  if (!foot.isEmpty()) d.footer = foot;
  d.direction = I18n::directionOf(I18n::lang());
  return d;
}

// Keeps the ASCII digits and drops everything else, so "+1 (23) 45" becomes "12345". The length is
// not checked here; a number the server refuses comes back to sendSms as "bad_phone".
QString Receipts::smsPhone(const Json& order) {
  if (text(order, "clientId").isEmpty()) return {};
  QString digits;
  for (const QChar ch : text(order, "clientPhone"))
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) digits += ch;
  return digits;
}

QString Receipts::smsText(const Json& order) {
  const ReceiptData d = of(order);
  const QString rule = QString(12, QChar(0x2014));
  QString out;
  const auto line = [&out](const QString& l) { out += l + QLatin1Char('\n'); };
  line(d.shopName.toUpper());
  line(i18n::t(QStringLiteral("Чек №")) + d.number + QString::fromUtf8(Biz::kSeparator) + util::dateStr(d.date) +
       QLatin1Char(' ') + util::timeStr(d.date));
  line(rule);
  for (const ReceiptLine& l : d.lines) {
    line(util::qtyStr(l.qty) + QStringLiteral(" × ") + l.name);
    line(QStringLiteral("   = ") + d.money(l.sum));
  }
  line(rule);
  if (d.discount > 0) line(i18n::t(QStringLiteral("Скидка")) + QStringLiteral(": −") + d.money(d.discount));
  line(i18n::t(QStringLiteral("ИТОГО")) + QStringLiteral(": ") + d.money(d.total));
  line(i18n::t(QStringLiteral("Оплата")) + QStringLiteral(": ") + d.payment);
  // An amount due of zero or less is not printed.
  if (d.due && *d.due > 0) line(i18n::t(QStringLiteral("К доплате")) + QStringLiteral(": ") + d.money(*d.due));
  line(d.footer ? *d.footer : i18n::t(QStringLiteral("Спасибо за покупку!")));
  return out.trimmed();
}

QCoro::Task<QString> Receipts::sendSms(Json order) {
  // Screens hide the button from users without the right; the rule holds
  // here too, so no other caller can send on their behalf.
  if (!smsAllowed()) co_return i18n::t(QStringLiteral("SMS-чеки недоступны для этого магазина"));
  // Empty both for an order without a client and for a client whose phone has no digits; the two
  // share one message.
  const QString phone = smsPhone(order);
  if (phone.isEmpty()) co_return i18n::t(QStringLiteral("У покупателя нет номера телефона"));
  Json body = Json::object();
  body["phone"] = phone;
  body["text"] = smsText(order);
  body["client_name"] = text(order, "clientName");
  const QString path = QStringLiteral("/sms/send");
  const ApiResult r = co_await Api::post(path, std::move(body), kSmsWait);
  if (r.isOk()) co_return QString();
  // Tested before the error code, since a request that got no answer has no server code to read.
  if (r.offline || r.status == 0) co_return i18n::t(QStringLiteral("Нет связи с интернетом. SMS не отправлено."));
  const QString code = r.code();
  if (code == QLatin1String("sms_daily") || code == QLatin1String("rate"))
    co_return i18n::t(QStringLiteral("Этому покупателю сегодня SMS уже отправляли"));
  if (code == QLatin1String("forbidden")) co_return i18n::t(QStringLiteral("SMS-чеки недоступны для этого магазина"));
  if (code == QLatin1String("no_balance"))
    co_return i18n::t(QStringLiteral("SMS закончились — напишите в службу поддержки"));
  if (code == QLatin1String("bad_phone")) co_return i18n::t(QStringLiteral("Неверный номер телефона"));
  co_return i18n::t(QStringLiteral("Не удалось отправить SMS"));
}

QCoro::Task<QString> Receipts::print(Json order, std::optional<double> received, std::optional<int> paperMm) {
  const std::vector<PrinterInfo> printers = co_await Printers::list();
  const std::optional<PrinterInfo> printer = Printers::pick(printers, printerName());
  // With a dry-run folder set, printing goes on without a printer. Otherwise it stops here, before
  // the receipt is built and rendered.
  if (!printer && !Printers::dryDir()) co_return QString::fromLatin1(Printers::kNoPrinter);
  ReceiptData data = of(order, received);
  // The caller's width wins for this one job, and the preference is read only when none is given.
  const QByteArray bytes = co_await Printers::receiptPdf(std::move(data), paperMm.value_or(paper()));
  const QString job = QStringLiteral("Tarvell-") + text(order, "code");
  co_return co_await Printers::print(printer, bytes, job);
}

// Also serves the shift report: "unreadable" has to stay equal to ShiftReport::kUnreadable. An
// unknown code gets the general message at the end, and so would the empty success code, so call
// this only after a failure.
QString Receipts::reason(const QString& code) {
  if (code == QLatin1String(Printers::kNoPrinter))
    return i18n::t(QStringLiteral("Принтер чеков не выбран. Выберите его в настройках."));
  if (code == QLatin1String("unreadable")) return i18n::t(QStringLiteral("Не удалось прочитать данные смены"));
  return i18n::t(QStringLiteral("Не удалось напечатать. Проверьте, что принтер включён."));
}

QString Receipts::printerName() { return prefText("printer"); }
// Falls back to the printer module's default width until the till has its own setting. In the same
// way, automatic printing is on and the SMS mode is "button" while unset.
int Receipts::paper() { return int(Prefs::getInt(QStringLiteral("paper")).value_or(Printers::kDefaultPaperMm)); }
bool Receipts::autoPrint() { return Prefs::getBool(QStringLiteral("autoPrint")).value_or(true); }
QString Receipts::smsMode() { return Prefs::getText(QStringLiteral("smsMode")).value_or(QStringLiteral("button")); }
QString Receipts::footer() { return prefText("footer"); }
QString Receipts::phone() { return prefText("rcptPhone"); }
QString Receipts::address() { return prefText("rcptAddress"); }
bool Receipts::smsAllowed() { return App::I().can(QStringLiteral("canSendSms")); }
