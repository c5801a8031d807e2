#pragma once
// Receipt and report documents as PDF for roll printers, and the way to the
// printer: the printing service lists printers and takes PDF jobs; with
// TARVELL_POS_PRINT_DRY set, jobs are written into that folder instead.

#include "core/docs/receipt_data.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

struct PrinterInfo {
  QString name;  // as the system knows it; the value kept in the "printer" preference
  bool available = false;
};

// What the printing plug-in offers; installed once by the entry (and tests).
struct PrintService {
  std::function<std::optional<std::vector<PrinterInfo>>()> list;  // none: the service failed
  std::function<bool(const QString& printer, const QByteArray& pdf, const QString& jobName)> print;
  std::function<std::optional<QByteArray>(const QByteArray& pdf, int page, int widthPx)> renderPng;
};

// The two faces every document is set in.
struct DocTheme {
  QString family;       // font family of both faces
  QStringList families;   // family, then the faces for the scripts it lacks
  bool embedded = false;  // false when the font assets could not be read
};

class Printers {
 public:
  static constexpr double kPtPerMm = 72.0 / 25.4;
  static constexpr int kDefaultPaperMm = 80;
  static constexpr int kWideFromMm = 70;  // narrower rolls get the narrow layout

  // Print result codes; the empty text is success.
  static constexpr const char* kNoPrinter = "no_printer";
  static constexpr const char* kPrintFailed = "print_failed";
  static constexpr const char* kDry = "dry";

  static QCoro::Task<QByteArray> receiptPdf(ReceiptData data, int paperMm);
  static QCoro::Task<QByteArray> testPdf(QString title, QStringList lines, int paperMm);
  static QCoro::Task<DocTheme> theme();

  // The available printers, in the service's order; empty when it fails.
  static QCoro::Task<std::vector<PrinterInfo>> list();
  static std::optional<PrinterInfo> pick(const std::vector<PrinterInfo>& printers, const QString& name);
  static QCoro::Task<QString> print(std::optional<PrinterInfo> printer, QByteArray bytes, QString jobName);
  static std::optional<QString> dryDir();
  // A page of a document as a PNG picture (the receipt preview).
  static QCoro::Task<std::optional<QByteArray>> renderPng(QByteArray pdf, int page, int widthPx);

  static void setService(PrintService service);

  // The dry-run file name of a job: the job part keeps only [A-Za-z0-9._-],
  // so no job name can reach outside the folder.
  static QString dryName(qint64 epochMs, const QString& jobName, int attempt = 0);
};
