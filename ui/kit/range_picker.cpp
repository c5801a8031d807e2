/*
 * Shows a month grid in a dialog and returns the chosen days from a coroutine. MonthGrid holds the
 * month and the range; dayRect places a day for both painting and hit testing, so a click finds
 * the day drawn there. A mouse release goes through tapDay, which changes the range. In pickRange
 * the arrows move the grid and its caption together, and the confirm button copies the range into
 * a shared answer that is returned once the dialog ends.
 */
#include "ui/kit/range_picker.h"

#include "core/base/i18n.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"
#include "ui/kit/direction.h"
#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>

namespace {
constexpr double kHead = 28;
constexpr char32_t kPrev = 0xE138, kNext = 0xE13A;

// m must be a valid date: a null one has month 0 and would index before the array.
QString monthTitle(QDate m) {
  static const char* names[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  return i18n::t(QString::fromUtf8(names[m.month() - 1])) + QLatin1Char(' ') + QString::number(m.year());
}
}  // namespace

MonthGrid::MonthGrid(QDate first, QDate last, QWidget* parent) : QWidget(parent), first_(first), last_(last) {
  setMinimumSize(sizeHint());
}

void MonthGrid::showMonth(QDate anyDay) {
  // Kept as the first of the month: dayRect compares with it and pickRange steps from it.
  month_ = QDate(anyDay.year(), anyDay.month(), 1);
  update();
}

void MonthGrid::setRange(QDate start, QDate end) {
  start_ = start;
  end_ = end;
  update();
}

void MonthGrid::tapDay(QDate day) {
  if (!day.isValid() || day < first_ || day > last_) return;
  // A new range begins when there is no start, when the range is complete or when the day is
  // earlier. Taps on 10, 14 and 12 give 10, then 10 to 14, then 12 alone; two taps on 10 give a
  // one-day range.
  if (!start_.isValid() || end_.isValid() || day < start_) {
    start_ = day;
    end_ = QDate();
  } else {
    end_ = day;
  }
  update();
  if (onChanged) onChanged();
}

QRectF MonthGrid::dayRect(QDate day) const {
  if (QDate(day.year(), day.month(), 1) != month_) return {};
  const int lead = month_.dayOfWeek() - 1;  // Monday first
  // In a month that begins on a Wednesday lead is 2, so day 15 has i = 16: column 2, row 2,
  // counted from 0. The largest i is 6 + 31 - 1 = 36, in row 5, so six rows suffice.
  const int i = lead + day.day() - 1;
  const double w = width() / 7.0, h = (height() - kHead) / 6.0;
  // Weeks run in the reading direction.
  return kit::mirrored(this, QRectF((i % 7) * w, kHead + (i / 7) * h, w, h));
}

void MonthGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  static const char* days[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  const double w = width() / 7.0;
  p.setFont(st::font(12, 600));
  p.setPen(st::c(n.mutedText));
  for (int i = 0; i < 7; ++i)
    kit::drawText(p, this, kit::mirrored(this, QRectF(i * w, 0, w, kHead)), Qt::AlignCenter,
                  i18n::t(QString::fromUtf8(days[i])));
  // A start without an end is drawn as a single edge day, with nothing inside.
  const QDate end = end_.isValid() ? end_ : start_;
  for (QDate d = month_; d.isValid() && d.month() == month_.month(); d = d.addDays(1)) {
    const QRectF r = dayRect(d).adjusted(2, 2, -2, -2);
    const bool allowed = d >= first_ && d <= last_;
    const bool edge = d == start_ || d == end;
    const bool inside = start_.isValid() && d > start_ && d < end;
    p.setPen(Qt::NoPen);
    if (edge) {
      p.setBrush(pal.primary());
      p.drawRoundedRect(r, 10, 10);
    } else if (inside) {
      p.setBrush(pal.primarySoft());
      p.drawRoundedRect(r, 10, 10);
    }
    p.setFont(st::font(15, edge ? 700 : 500));
    p.setPen(edge ? pal.onPrimary() : st::c(allowed ? n.strongText : n.mutedText));
    if (!allowed) p.setOpacity(0.45);
    p.drawText(r, Qt::AlignCenter, QString::number(d.day()));
    p.setOpacity(1);
  }
}

void MonthGrid::mouseReleaseEvent(QMouseEvent* e) {
  for (QDate d = month_; d.isValid() && d.month() == month_.month(); d = d.addDays(1))
    if (dayRect(d).contains(e->position())) {
      tapDay(d);
      return;
    }
}

namespace kit {

QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickRange(QWidget* context, QString title, QString confirm,
                                                              QDate first, QDate last, QDate start, QDate end) {
  auto answer = std::make_shared<std::optional<std::pair<QDate, QDate>>>();
  auto* d = new Dialog(title, 420);
  d->setObjectName(QStringLiteral("rangePicker"));
  auto* grid = new MonthGrid(first, last);
  grid->setObjectName(QStringLiteral("rangeGrid"));
  grid->setRange(start, end);
  // Must come before the caption is made, which reads the grid's month.
  grid->showMonth(end.isValid() ? end : last);
  auto* head = new QHBoxLayout;
  auto* caption = new Label(monthTitle(grid->month()), 17, 700, Tone::Strong);
  caption->setObjectName(QStringLiteral("rangeMonth"));
  auto move = [grid, caption, first, last](int by) {
    const QDate m = grid->month().addMonths(by);
    // Refuses a month wholly outside the span. With first on 15 March, February is refused since 1
    // March <= 15 March, while March passes since 1 April is later.
    if (m > last || m.addMonths(1) <= first) return;
    grid->showMonth(m);
    caption->setText(monthTitle(m));
  };
  // The arrows point the way the months run: leftwards is back only left to right.
  auto* prev = new IconButton(kit::directed(context, kPrev, kNext), 20, [move] { move(-1); });
  prev->setObjectName(QStringLiteral("rangePrev"));
  auto* next = new IconButton(kit::directed(context, kNext, kPrev), 20, [move] { move(+1); });
  next->setObjectName(QStringLiteral("rangeNext"));
  head->addWidget(prev);
  head->addStretch(1);
  head->addWidget(caption);
  head->addStretch(1);
  head->addWidget(next);
  d->body()->addLayout(head);
  d->body()->addWidget(grid);
  auto* cancel = new Button(i18n::t(QStringLiteral("Отмена")), Button::Kind::Outlined, [d] { d->finish(); });
  cancel->setObjectName(QStringLiteral("rangeCancel"));
  auto* ok = new Button(confirm, Button::Kind::Filled, [d, grid, answer] {
    // Without a start the dialog stays open; a start alone is returned as both ends of the range.
    if (!grid->start().isValid()) return;
    *answer = std::make_pair(grid->start(), grid->end().isValid() ? grid->end() : grid->start());
    d->finish();
  });
  ok->setObjectName(QStringLiteral("rangeDone"));
  d->buttons()->addWidget(cancel);
  d->buttons()->addWidget(ok);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

}  // namespace kit
