#pragma once
// The printing service of the till: the system's printers with their
// availability, direct printing of PDF bytes to a named printer under a job
// name (no dialog), and a PDF page drawn as a PNG picture for the receipt
// preview. On Linux the jobs go to CUPS as PDF, unchanged; on Windows through
// the Qt print system. The application reaches it through Printers::setService.

#include "core/docs/printer.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace printing {

// None when the print system could not be asked at all.
std::optional<std::vector<PrinterInfo>> printers();
// True when the print system accepted the whole job.
bool printPdf(const QString& printer, const QByteArray& pdf, const QString& jobName);
// The page (0 based) drawn widthPx pixels wide on white; none for a document
// that does not load or a page it does not have.
std::optional<QByteArray> renderPng(const QByteArray& pdf, int page, int widthPx);

// The three above, for Printers::setService.
PrintService service();

}  // namespace printing
