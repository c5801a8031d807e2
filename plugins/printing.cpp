#include "plugins/printing.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryFile>
#include <cmath>

#include <QPageSize>
#include <QPrinter>
#if defined(Q_OS_WIN)
#include <QPrinterInfo>
#else
#include <cups/cups.h>
#endif

namespace printing {

namespace {

// QPdfDocument loads a file synchronously, while a device load may finish
// later; a private temporary copy keeps the call simple and the bytes ours.
// Rows of one picture drawn onto the printer at a time.
constexpr int kBandRows = 1024;

bool writeTemp(QTemporaryFile& file, const QByteArray& pdf) {
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) return false;
  file.close();
  return true;
}

}  // namespace

bool drawPdf(QPrinter& out, const QByteArray& pdf, const QString& jobName) {
  QTemporaryFile tmp;
  if (!writeTemp(tmp, pdf)) return false;
  QPdfDocument doc;
  if (doc.load(tmp.fileName()) != QPdfDocument::Error::None || doc.pageCount() < 1) return false;
  out.setDocName(jobName);
  out.setFullPage(true);
  QPainter painter;
  for (int i = 0; i < doc.pageCount(); ++i) {
    const QSizeF pt = doc.pagePointSize(i);
    if (pt.width() <= 0 || pt.height() <= 0) return false;
    // A receipt is one long page: printed on the driver's default paper its
    // end (the totals) would be cut off. Ask for paper of its own size and
    // see how much of that length the driver took.
    out.setPageSize(QPageSize(pt, QPageSize::Point, QString(), QPageSize::ExactMatch));
    out.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    const QSizeF paper = out.pageLayout().fullRectPoints().size();
    if (paper.width() <= 0 || paper.height() <= 0) return false;
    const double dpi = out.resolution();
    // The page's width fills the paper's; its length follows at that scale.
    const double scale = paper.width() / pt.width();
    const double lengthPt = pt.height() * scale;
    const QSize px(int(std::lround(pt.width() * scale / 72 * dpi)), int(std::lround(lengthPt / 72 * dpi)));
    if (px.isEmpty()) return false;
    // Half a point of rounding is no reason to start a second sheet.
    const bool whole = paper.height() + 0.5 >= lengthPt;
    const int pieceHeight = whole ? px.height() : std::max(1, int(std::floor(paper.height() / 72 * dpi)));
    for (int top = 0; top < px.height(); top += pieceHeight) {
      if (!painter.isActive()) {
        if (!painter.begin(&out)) return false;
      } else if (!out.newPage()) {
        painter.end();
        return false;
      }
      const int bottom = std::min(px.height(), top + pieceHeight);
      // Drawn in bands: a whole long receipt at the printer's resolution
      // would be one picture of hundreds of megabytes.
      for (int band = top; band < bottom; band += kBandRows) {
        const int h = std::min(kBandRows, bottom - band);
        QPdfDocumentRenderOptions options;
        options.setScaledSize(px);
        options.setScaledClipRect(QRect(0, band, px.width(), h));
        const QImage image = doc.render(i, QSize(px.width(), h), options);
        if (image.isNull()) {  // out of memory: no blank page reported as printed
          painter.end();
          return false;
        }
        painter.drawImage(QPoint(0, band - top), image);
      }
    }
  }
  return painter.end();
}

#if defined(Q_OS_WIN)

std::optional<std::vector<PrinterInfo>> printers() {
  std::vector<PrinterInfo> out;
  for (const QPrinterInfo& p : QPrinterInfo::availablePrinters())
    out.push_back({p.printerName(), p.state() != QPrinter::Error && !p.isNull()});
  return out;
}

bool printPdf(const QString& printer, const QByteArray& pdf, const QString& jobName) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
  if (info.isNull()) return false;
  QPrinter out(info, QPrinter::HighResolution);
  return drawPdf(out, pdf, jobName);
}

#else

std::optional<std::vector<PrinterInfo>> printers() {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  const ipp_status_t status = cupsLastError();
  if (n == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
    cupsFreeDests(n, dests);
    return std::nullopt;
  }
  std::vector<PrinterInfo> out;
  for (int i = 0; i < n; ++i) {
    const cups_dest_t& d = dests[i];
    if (d.instance) continue;  // instances are option sets of a queue, not printers
    const char* state = cupsGetOption("printer-state", d.num_options, d.options);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", d.num_options, d.options);
    const bool stopped = state && QByteArray(state) == "5";
    const bool refusing = accepting && QByteArray(accepting) == "false";
    out.push_back({QString::fromUtf8(d.name), !stopped && !refusing});
  }
  cupsFreeDests(n, dests);
  return out;
}

bool printPdf(const QString& printer, const QByteArray& pdf, const QString& jobName) {
  const QByteArray name = printer.toUtf8();
  const QByteArray title = jobName.toUtf8();
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), 0, nullptr);
  if (job <= 0) return false;
  // The document goes to the queue as it is: the queue's own filters and the
  // printer's defaults decide how it is put on paper.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return false;
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData(), size_t(pdf.size())) != HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return false;
  }
  return cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK;
}

#endif

std::optional<QByteArray> renderPng(const QByteArray& pdf, int page, int widthPx) {
  if (widthPx < 1 || page < 0) return std::nullopt;
  QTemporaryFile tmp;
  if (!writeTemp(tmp, pdf)) return std::nullopt;
  QPdfDocument doc;
  if (doc.load(tmp.fileName()) != QPdfDocument::Error::None || page >= doc.pageCount()) return std::nullopt;
  const QSizeF pt = doc.pagePointSize(page);
  if (pt.width() <= 0 || pt.height() <= 0) return std::nullopt;
  const QSize px(widthPx, std::max(1, int(std::lround(pt.height() * widthPx / pt.width()))));
  QImage image = doc.render(page, px);
  if (image.isNull()) return std::nullopt;
  // A receipt is black on paper: flatten the transparent page onto white.
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    QPainter p(&flat);
    p.drawImage(0, 0, image);
  }
  QByteArray png;
  QBuffer buf(&png);
  if (!buf.open(QIODevice::WriteOnly) || !flat.save(&buf, "PNG")) return std::nullopt;
  return png;
}

PrintService service() { return PrintService{&printers, &printPdf, &renderPng}; }

}  // namespace printing
