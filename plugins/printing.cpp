#include "plugins/printing.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryFile>
#include <cmath>

#if defined(Q_OS_WIN)
#include <QPrinter>
#include <QPrinterInfo>
#else
#include <cups/cups.h>
#endif

namespace printing {

namespace {

// QPdfDocument loads a file synchronously, while a device load may finish
// later; a private temporary copy keeps the call simple and the bytes ours.
bool writeTemp(QTemporaryFile& file, const QByteArray& pdf) {
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) return false;
  file.close();
  return true;
}

}  // namespace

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
  QTemporaryFile tmp;
  if (!writeTemp(tmp, pdf)) return false;
  QPdfDocument doc;
  if (doc.load(tmp.fileName()) != QPdfDocument::Error::None || doc.pageCount() < 1) return false;
  // The printer's own settings stay in force; each page is drawn at the
  // printer's resolution onto its printable area.
  QPrinter out(info, QPrinter::HighResolution);
  out.setDocName(jobName);
  out.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&out)) return false;
  for (int i = 0; i < doc.pageCount(); ++i) {
    if (i > 0 && !out.newPage()) return false;
    const QSizeF pt = doc.pagePointSize(i);
    const QRect area = out.pageLayout().paintRectPixels(out.resolution());
    const double scale = area.width() / std::max(1.0, pt.width());
    const QSize px(area.width(), int(std::ceil(pt.height() * scale)));
    painter.drawImage(QPoint(0, 0), doc.render(i, px));
  }
  return painter.end();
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
