#pragma once
// Reads back what a PDF shows, through poppler's pdftotext: the words with
// their boxes (points from the top left corner) and the page size.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct PdfWord {
  QString text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct PdfPage {
  double width = 0, height = 0;
  std::vector<PdfWord> words;

  const PdfWord* find(const QString& text) const;
  // All words in reading order, joined by blanks.
  QString text() const;
};

// None when pdftotext is missing or cannot read the document.
std::optional<PdfPage> readPdf(const QByteArray& pdf);
bool havePdfToText();
