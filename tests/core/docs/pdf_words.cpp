/*
 * Turns PDF bytes into a PdfPage: readPdf writes them to a temporary file, runs pdftotext -bbox on
 * it and picks the page size and the words out of the output with regular expressions. It gives
 * nothing when the tool is missing, fails, or prints no page tag. A page without words is still a
 * result, on which find() gives null and text() an empty string.
 */
#include "tests/core/docs/pdf_words.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>

// Gives the first word, in pdftotext's order, that equals the whole text. The pointer leads into
// words, so it must not outlive the page or a change to that list.
const PdfWord* PdfPage::find(const QString& text) const {
  for (const PdfWord& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

QString PdfPage::text() const {
  // pdftotext may list the cells of one row column by column; read the page
  // line by line (words sharing a base line), left to right.
  std::vector<PdfWord> sorted = words;
  std::stable_sort(sorted.begin(), sorted.end(), [](const PdfWord& a, const PdfWord& b) {
    // Bottom edges up to 1 point apart count as one line: words at 100.0 and 100.8 are ordered by
    // xMin, words at 100.0 and 101.5 by height.
    if (std::abs(a.yMax - b.yMax) > 1.0) return a.yMax < b.yMax;
    return a.xMin < b.xMin;
  });
  QStringList all;
  for (const PdfWord& w : sorted) all << w.text;
  return all.join(QLatin1Char(' '));
}

bool havePdfToText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

std::optional<PdfPage> readPdf(const QByteArray& pdf) {
  if (!havePdfToText()) return std::nullopt;
  QTemporaryFile file;
  if (!file.open() || file.write(pdf) != pdf.size()) return std::nullopt;
  // pdftotext opens the file by its name, so buffered bytes have to be written out before it
  // starts.
  file.flush();
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file.fileName(), QStringLiteral("-")});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return std::nullopt;
  const QString xml = QString::fromUtf8(p.readAllStandardOutput());
  PdfPage page;
  static const QRegularExpression pageRe(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)")re"));
  const auto pm = pageRe.match(xml);
  if (!pm.hasMatch()) return std::nullopt;
  page.width = pm.captured(1).toDouble();
  page.height = pm.captured(2).toDouble();
  static const QRegularExpression wordRe(
      QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  for (auto it = wordRe.globalMatch(xml); it.hasNext();) {
    const auto m = it.next();
    QString text = m.captured(5);
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&")).replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    page.words.push_back({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                          m.captured(4).toDouble()});
  }
  return page;
}
