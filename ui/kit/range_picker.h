#pragma once
// A date-range dialog: one month at a time, the first tap picks the start,
// the second the end (an earlier day starts again); dates outside the
// allowed span cannot be chosen.

#include <QDate>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class MonthGrid : public QWidget {
  Q_OBJECT

 public:
  MonthGrid(QDate first, QDate last, QWidget* parent = nullptr);

  void showMonth(QDate anyDay);
  QDate month() const { return month_; }
  void setRange(QDate start, QDate end);
  QDate start() const { return start_; }
  QDate end() const { return end_; }
  // A tap on a day as the user makes it.
  void tapDay(QDate day);
  QRectF dayRect(QDate day) const;
  std::function<void()> onChanged;

  QSize sizeHint() const override { return {7 * 48, 7 * 44}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QDate first_, last_, month_, start_, end_;
};

namespace kit {

// The picked (start, end), both inclusive; none when closed without "confirm".
QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickRange(QWidget* context, QString title, QString confirm,
                                                              QDate first, QDate last, QDate start, QDate end);

}  // namespace kit
