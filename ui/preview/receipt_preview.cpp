/*
 * Shows a receipt as a picture made from its PDF and prints it. An order, or the sample when there
 * is none, goes through Receipts::of to a PDF, then to a PNG, then to the page widget, while the
 * stack shows a spinner. Rendering and printing are coroutines that hold the dialog through a
 * QPointer and test it again before touching it. A generation counter ties each rendering to the
 * latest request, so only the newest may change the page.
 */
#include "ui/preview/receipt_preview.h"

#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/docs/printer.h"
#include "core/docs/receipts.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/kit/picture.h"
#include "ui/kit/style.h"

#include <QHBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString tx(const char* text) { return i18n::t(QString::fromUtf8(text)); }

// The page's scroll view asks for the page's whole height; the dialog's
// height cap is what makes it scroll.
class PageScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    const QWidget* w = widget();
    return {ReceiptPreview::kWidth, w ? w->sizeHint().height() + 2 * frameWidth() : ReceiptPreview::kWaitHeight};
  }
};

}  // namespace

namespace receipt_view {

QCoro::Task<void> showReceiptPreview(QWidget* context, std::optional<Json> order) {
  co_await Dialog::exec(context, new ReceiptPreview(std::move(order)));
}

std::optional<Json> _lastOrder() {
  const auto& store = App::I().store();
  if (!store) return std::nullopt;
  // An order that cannot be read leaves the sample in its place.
  const std::optional<Rec> last = store->lastOrder();
  // No record and a record that tests false both count as no order.
  if (!last || !*last) return std::nullopt;
  return **last;
}

// The totals are typed in, not computed, so a changed line needs them changed too: 2 × 120 + 350 +
// 2 = 592, and 600 received leaves 8 in change.
ReceiptData _sample() {
  ReceiptData d;
  d.shopName = textOf(member(App::I().shop(), "name"));
  if (d.shopName.isEmpty()) d.shopName = QLatin1String(Receipts::kFallbackShopName);
  d.address = Receipts::address();
  d.phone = Receipts::phone();
  d.number = QStringLiteral("17");
  d.date = ShopClock::now();
  const QString actor = App::I().actorName();
  if (!actor.isEmpty()) d.cashier = actor;
  d.lines = {
      {tx("Футболка"), 2, 120, 240},
      {tx("Платье") + QStringLiteral(" · M"), 1, 350, 350},
      {tx("Пакет"), 1, 2, 2},
  };
  d.itemsTotal = 592;
  d.discount = 0;
  d.total = 592;
  d.payment = tx("Наличными");
  d.received = 600;
  d.change = 8;
  d.money = [](double v) { return App::I().m(v); };
  d.labels = Receipts::labels();
  const QString footer = Receipts::footer();
  if (!footer.isEmpty()) d.footer = footer;
  return d;
}

}  // namespace receipt_view

ReceiptPreview::ReceiptPreview(std::optional<Json> order, QWidget* parent)
    : Dialog(tx("Предпросмотр чека"), kWidth, parent), order_(std::move(order)), paper_(Receipts::paper()) {
  setObjectName(QStringLiteral("receiptPreview"));
  setMaxCardHeight(kMaxHeight);
  sample_ = !order_ && !receipt_view::_lastOrder();

  auto* seg = Seg::of<int>({{80, tx("80 мм")}, {58, tx("58 мм")}}, paper_, [this](int mm) { setPaper(mm); });
  seg->setObjectName(QStringLiteral("paperSeg"));
  seg->setFocusPolicy(Qt::NoFocus);
  auto* segRow = new QHBoxLayout;
  segRow->addWidget(seg);
  segRow->addStretch(1);
  body()->addLayout(segRow);

  // The order of the two pages matters: setPaper goes to index 0, the spinner, and showPage to
  // index 1, the scroll view.
  stack_ = new QStackedWidget;
  auto* wait = new QWidget;
  wait->setFixedHeight(kWaitHeight);
  auto* waitBox = new QVBoxLayout(wait);
  waitBox->addWidget(new Spinner(32), 0, Qt::AlignCenter);
  stack_->addWidget(wait);
  scroll_ = new PageScroll;
  scroll_->setObjectName(QStringLiteral("pageScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The holder grows with the viewport, which lets the stretches in showPage centre the page.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setMinimumHeight(120);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  stack_->addWidget(scroll_);
  panel_ = new Box(stack_, QMargins(12, 12, 12, 12), Shade::Fill);
  panel_->setObjectName(QStringLiteral("pagePanel"));
  body()->addWidget(panel_, 1);

  auto* caption = new Label(sample_ ? tx("Пример чека") : tx("Последняя продажа"), 13, 500, Tone::Muted);
  caption->setObjectName(QStringLiteral("previewCaption"));
  body()->addWidget(caption, 0, Qt::AlignHCenter);

  auto* close = new Button(tx("Закрыть"), Button::Kind::Outlined, [this] { finish(); });
  close->setObjectName(QStringLiteral("closeButton"));
  printButton_ = new Button(tx("Печать"), Button::Kind::Filled, [this] { _print(); });
  printButton_->setObjectName(QStringLiteral("printButton"));
  printButton_->setIcon(st::icon::kPrinter, 20);
  buttons()->addWidget(close, 1);
  buttons()->addWidget(printButton_, 1);
  // Enter prints: the print button holds the focus when the dialog opens.
  setFocusTarget(printButton_);
  _render();
}

// Both rolls are shown at one scale: 300 × 58 / 80 = 217.5.
double ReceiptPreview::pageWidth(int paperMm) { return paperMm == 80 ? kPageWidth80 : kPageWidthNarrow; }

// Millimetres to inches to pixels, rounded: 80 mm gives 472 and 58 mm gives 343 at 150 dpi.
int ReceiptPreview::renderWidthPx(int paperMm) { return int(std::lround(paperMm / 25.4 * kDpi)); }

// A passed order wins. Otherwise the last order is looked up on each call, so a rendering and a
// later print each ask the store anew.
std::optional<Json> ReceiptPreview::shownOrder() const { return order_ ? order_ : receipt_view::_lastOrder(); }

// The old page widget stays in the hidden scroll view, because showPage starts the glide from its
// width.
void ReceiptPreview::setPaper(int mm) {
  if (mm == paper_) return;
  paper_ = mm;
  png_.reset();
  stack_->setCurrentIndex(0);
  _render();
}

void ReceiptPreview::_render() {
  const std::optional<Json> order = shownOrder();
  ReceiptData data = order ? Receipts::of(*order) : receipt_view::_sample();
  // Raising the generation here makes any rendering still under way stale. The returned task is
  // not awaited; the coroutine runs on by itself.
  renderJob(QPointer<ReceiptPreview>(this), std::move(data), paper_, ++generation_);
}

// Everything the job needs comes by value and lives in the coroutine's frame, so it outlasts a
// wait even if the dialog does not.
QCoro::Task<void> ReceiptPreview::renderJob(QPointer<ReceiptPreview> d, ReceiptData data, int paperMm,
                                            quint64 generation) {
  const QByteArray pdf = co_await Printers::receiptPdf(std::move(data), paperMm);
  // A rendering overtaken by a later change of paper, or outlived by its dialog, is dropped.
  if (!d || d->finished() || d->generation_ != generation) co_return;
  const std::optional<QByteArray> png = co_await Printers::renderPng(pdf, 0, renderWidthPx(paperMm));
  if (!d || d->finished() || d->generation_ != generation) co_return;
  // A failed rendering leaves the spinner: printing works without the picture.
  if (!png) co_return;
  const QImage image = QImage::fromData(*png, "PNG");
  // The height is also the divisor of the aspect ratio below, so zero must not pass.
  if (image.isNull() || image.height() <= 0) co_return;
  d->png_ = *png;
  d->aspect_ = double(image.width()) / double(image.height());
  d->showPage();
}

void ReceiptPreview::showPage() {
  const double width = pageWidth(paper_);
  // The old page glides to the new width; a new picture replaces it there.
  const double from = page_ ? page_->shownWidth() : width;
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  page_ = new Picture(*png_, from, aspect_, Qt::white);
  page_->setObjectName(QStringLiteral("receiptPage"));
  row->addStretch(1);
  row->addWidget(page_, 0, Qt::AlignTop);
  row->addStretch(1);
  // takeWidget hands the old holder back to the caller, who must delete it. On the first page it
  // returns null, and deleting null does nothing.
  delete scroll_->takeWidget();
  scroll_->setWidget(holder);
  page_->setTargetWidth(width);
  stack_->setCurrentIndex(1);
}

void ReceiptPreview::_print() {
  // One print at a time: the flag stays set until printJob ends and clears it.
  if (printing_) return;
  printing_ = true;
  printButton_->setEnabled(false);
  printJob(QPointer<ReceiptPreview>(this), shownOrder(), paper_);
}

// With an order the work is left to Receipts::print; the sample has no order, so its printer, PDF
// and job are handled here. Both ways end in a code that is empty on success.
QCoro::Task<void> ReceiptPreview::printJob(QPointer<ReceiptPreview> d, std::optional<Json> order, int paperMm) {
  QString code;
  if (!order) {
    const std::vector<PrinterInfo> printers = co_await Printers::list();
    const std::optional<PrinterInfo> printer = Printers::pick(printers, Receipts::printerName());
    if (!printer && !Printers::dryDir()) {
      // Having no printer is an error only without a dry directory; with one, the job goes on with
      // an empty printer.
      code = QString::fromLatin1(Printers::kNoPrinter);
    } else {
      const QByteArray pdf = co_await Printers::receiptPdf(receipt_view::_sample(), paperMm);
      code = co_await Printers::print(printer, pdf, QString::fromLatin1(kSampleJob));
    }
  } else {
    // The chosen width goes with this one print; the "paper" preference is
    // never touched, so no failure or interruption can leave it changed.
    code = co_await Receipts::print(std::move(*order), std::nullopt, paperMm);
  }
  // The job completes even when the dialog has gone; only its outcome is dropped.
  if (!d || d->finished()) co_return;
  d->printing_ = false;
  d->printButton_->setEnabled(true);
  // Disabling the button took the focus away; giving it back lets Enter print again.
  d->printButton_->setFocus(Qt::OtherFocusReason);
  if (code.isEmpty()) {
    kit::toast(d, tx("Отправлено на принтер"));
  } else {
    kit::toast(d, Receipts::reason(code), true);
  }
}
