/*
 * Asks for a date in a modal dialog around a calendar and hands the choice back through a
 * coroutine. The answer lives in a shared optional, which stays empty unless the OK button or the
 * calendar itself confirms a day.
 */
#include "ui/kit/date_pick.h"

#include "core/base/i18n.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace date_pick {

namespace {
constexpr int kWidth = 400;
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial) {
  // Shared with the callback because the dialog and its widgets may be gone by the time the answer
  // is read.
  auto answer = std::make_shared<std::optional<QDate>>();
  auto* d = new Dialog(i18n::t(QStringLiteral("Выберите дату")), kWidth);
  d->setObjectName(QStringLiteral("datePick"));
  auto* calendar = new QCalendarWidget;
  calendar->setObjectName(QStringLiteral("datePickCalendar"));
  calendar->setDateRange(first, last);
  // A day outside the range shows its nearest end.
  calendar->setSelectedDate(std::clamp(initial, first, last));
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar->setGridVisible(false);
  d->body()->addWidget(calendar);
  // The answer is stored before finish(), which releases the waiting coroutine below.
  auto done = [d, calendar, answer] {
    *answer = calendar->selectedDate();
    d->finish();
  };
  // Activating a day, by double click or Enter, confirms it like the OK button; a single click
  // only selects it.
  QObject::connect(calendar, &QCalendarWidget::activated, d, done);
  auto* cancel = new Button(i18n::t(QStringLiteral("Отмена")), Button::Kind::Outlined, [d] { d->finish(); });
  auto* ok = new Button(i18n::t(QStringLiteral("Выбрать")), Button::Kind::Filled, done);
  ok->setObjectName(QStringLiteral("datePickOk"));
  d->buttons()->addWidget(cancel);
  d->buttons()->addWidget(ok);
  d->setFocusTarget(calendar);
  // d must not be touched after this: exec takes it over, and deletes it at once when context has
  // no layers, which gives an empty answer.
  co_await Dialog::exec(context, d);
  co_return *answer;
}

}  // namespace date_pick
