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

class QPrinter;

namespace printing {

// None when the print system could not be asked at all.
std::optional<std::vector<PrinterInfo>> printers();
// True when the print system accepted the whole job.
bool printPdf(const QString& printer, const QByteArray& pdf, const QString& jobName);
// The page (0 based) drawn widthPx pixels wide on white; none for a document
// that does not load or a page it does not have.
std::optional<QByteArray> renderPng(const QByteArray& pdf, int page, int widthPx);

// Draws every page of pdf onto out, at the printer's resolution: each on a
// page of the PDF page's own size (a custom paper size), cut into pieces only
// where the driver refuses that length. False at the first step that fails
// (a document that does not load, a picture that could not be made, a page
// the printer would not start); nothing is reported printed then.
bool drawPdf(QPrinter& out, const QByteArray& pdf, const QString& jobName);

// The three above, for Printers::setService.
PrintService service();

}  // namespace printing
