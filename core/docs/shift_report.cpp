/*
 * Builds the text page of a cash shift and prints it on the same printer and paper width as the
 * receipts. Figures come from the summary stored in the shift if there is one, and are otherwise
 * computed by Shifts. Opening and closing details and the counted cash are read from the shift
 * record itself. The page is built before any printer is looked up, so unreadable figures are
 * reported even on a till without a printer.
 */
#include "core/docs/shift_report.h"

#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/docs/printer.h"
#include "core/docs/receipts.h"
#include "core/sales/shifts.h"
#include "core/session/session.h"

namespace {

using i18n::txt;

QString line(const char* label, const QString& value) { return txt(label) + QStringLiteral(": ") + value; }

std::optional<QDateTime> wallOf(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return ShopClock::parse(v);
}

QString when(const QDateTime& d) { return util::dateStr(d) + QLatin1Char(' ') + util::timeStr(d); }

}  // namespace

std::optional<ShiftReportPage> ShiftReport::of(const Json& shift) {
  const Json& stored = member(shift, "summary");
  // A copy, so that the same variable can hold either the stored figures or the freshly computed
  // ones; the two helpers below read whichever it ends up with.
  Json figures = stored;
  if (!stored.is_object()) {
    const std::optional<ShiftSummary> live = Shifts::summary(shift);
    if (!live) return std::nullopt;
    figures = live->toJson();
  }
  const App& app = App::I();
  auto money = [&](const char* key) { return app.m(util::toD(member(figures, key))); };
  auto count = [&](const char* key) { return QString::number(util::toI(member(figures, key))); };

  ShiftReportPage page;
  page.title = textOf(member(member(app.cfg(), "shop"), "name"));
  const auto opened = wallOf(member(shift, "openedAt"));
  const auto closed = wallOf(member(shift, "closedAt"));
  // The closing time alone decides between the Z and X headings, not whether the figures were
  // stored.
  page.closing = closed.has_value();
  QStringList& out = page.lines;
  out << (page.closing ? txt("Закрытие смены (Z)") : txt("Отчёт за смену (X)"));
  if (opened) out << line("Открыта", when(*opened) + QStringLiteral(" · ") + textOf(member(shift, "openedBy")));
  if (closed) out << line("Закрыта", when(*closed) + QStringLiteral(" · ") + textOf(member(shift, "closedBy")));
  out << QString();
  out << line("Продаж", count("salesCount"));
  out << line("Выручка", money("sales"));
  out << line("Наличными", money("cash"));
  out << line("Картой", money("card"));
  out << line("Онлайн", money("online"));
  out << line("В долг", money("unpaid"));
  out << line("Возвраты и отмены", count("canceled"));
  out << line("Расходы", money("expenses"));
  out << QString();
  out << line("В начале смены", money("opening"));
  out << line("Должно быть наличных", money("expectedCash"));
  const Json& counted = member(shift, "countedCash");
  // Null means the cash was not counted, which differs from a count of zero: zero is printed along
  // with its difference.
  if (!counted.is_null()) {
    const double c = util::toD(counted);
    out << line("Пересчитано", app.m(c));
    // Counted minus expected, so a shortage is negative: 980 counted against 1000 expected gives
    // -20.
    out << line("Разница", app.m(util::round2(c - util::toD(member(figures, "expectedCash")))));
  }
  const Json& left = member(shift, "leftCash");
  if (!left.is_null() && page.closing) out << line("Оставлено в кассе", app.m(util::toD(left)));
  return page;
}

QCoro::Task<QString> ShiftReport::print(Json shift) {
  const std::optional<ShiftReportPage> read = of(shift);
  // This code is a key for Receipts::reason, not a text to show.
  if (!read) co_return QString::fromLatin1(kUnreadable);
  // Refers into a local of this coroutine, so it stays valid across the waits below.
  const ShiftReportPage& page = *read;
  const std::vector<PrinterInfo> printers = co_await Printers::list();
  const std::optional<PrinterInfo> printer = Printers::pick(printers, Receipts::printerName());
  if (!printer && !Printers::dryDir()) co_return QString::fromLatin1(Printers::kNoPrinter);
  const QByteArray pdf = co_await Printers::testPdf(page.title, page.lines, Receipts::paper());
  co_return co_await Printers::print(printer, pdf, QString::fromLatin1(kJobName));
}
