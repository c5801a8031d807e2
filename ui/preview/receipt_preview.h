#pragma once
// The receipt preview: the printed receipt exactly as the PDF comes out on an
// 80 or 58 mm roll, and printing it. Opened with an order (the order detail)
// or without one (settings): then the shop's last sale, or a made-up sample
// receipt while the shop has no order yet.

#include "core/base/json.h"
#include "core/docs/receipt_data.h"
#include "ui/kit/dialog.h"

#include <QByteArray>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Button;
class Label;
class Picture;
class QScrollArea;
class QStackedWidget;

namespace receipt_view {

// Completes when the dialog closes.
QCoro::Task<void> showReceiptPreview(QWidget* context, std::optional<Json> order = std::nullopt);

// The newest order of the open shop; none without one.
std::optional<Json> _lastOrder();
// The made-up receipt shown while the shop has no order.
ReceiptData _sample();

}  // namespace receipt_view

class ReceiptPreview : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 520;
  static constexpr int kMaxHeight = 760;
  static constexpr int kDpi = 150;
  static constexpr double kPageWidth80 = 300;
  static constexpr double kPageWidthNarrow = 217.5;
  static constexpr int kWaitHeight = 300;
  static constexpr const char* kSampleJob = "Tarvell-sample";

  explicit ReceiptPreview(std::optional<Json> order, QWidget* parent = nullptr);

  int paper() const { return paper_; }
  const std::optional<QByteArray>& png() const { return png_; }
  double aspect() const { return aspect_; }
  bool printing() const { return printing_; }
  // True when the sample is shown: no order was passed and the shop has none.
  bool showsSample() const { return sample_; }
  // The order shown (none: the last order or the sample).
  const std::optional<Json>& order() const { return order_; }
  Button* printButton() const { return printButton_; }
  Picture* page() const { return page_; }
  // The page width on screen for a roll width.
  static double pageWidth(int paperMm);
  // The rendering width in pixels of a roll at kDpi.
  static int renderWidthPx(int paperMm);

  // Chooses the roll width: drops the shown page and renders again.
  void setPaper(int mm);
  void _render();
  void _print();

 private:
  static QCoro::Task<void> renderJob(QPointer<ReceiptPreview> d, ReceiptData data, int paperMm, quint64 generation);
  static QCoro::Task<void> printJob(QPointer<ReceiptPreview> d, std::optional<Json> order, int paperMm);
  std::optional<Json> shownOrder() const;
  void showPage();

  std::optional<Json> order_;
  int paper_;
  std::optional<QByteArray> png_;
  double aspect_ = 1;
  bool printing_ = false;
  bool sample_ = false;
  quint64 generation_ = 0;
  Box* panel_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  Picture* page_ = nullptr;
  Button* printButton_ = nullptr;
};
