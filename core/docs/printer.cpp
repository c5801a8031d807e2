#include "core/docs/printer.h"

#include "core/base/assets.h"
#include "core/base/async.h"
#include "core/base/util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

PrintService& service() {
  static PrintService s;
  return s;
}

constexpr double kRowGap = 4;         // between the left and the right cell of a row
constexpr double kMinLeftShare = 1.0 / 3;  // of the width, kept for the left cell whatever the right holds
constexpr double kRuleSpace = 3;
constexpr double kRuleBand = 1;
constexpr double kRuleWidth = 0.6;
constexpr double kRuleDash = 3;
constexpr int kMaxDryAttempts = 1000;
constexpr double kNoWrap = 1e9;

// One drawn piece of a document, in points from the page's top left corner.
struct Piece {
  enum Kind { Text, Rule } kind = Text;
  QPointF at;  // text: left end of the base line; rule: left end of the line
  QString text;
  QFont font;
  double width = 0;  // rule length
};

struct WrappedLine {
  QString text;
  double width = 0;
};

// Lays a document out top to bottom inside a column; the page is then made
// exactly as long as what was laid out.
class Column {
 public:
  // A right-to-left column starts its lines and puts its captions on the
  // right. Each line reads in the direction of its first strong letter (the
  // writer's painter has none of its own), so amounts, dates, codes, phone
  // numbers and Latin names keep their order in it.
  Column(QPaintDevice* device, double left, double top, double width, Qt::LayoutDirection direction)
      : device_(device), left_(left), width_(width), y_(top), rtl_(direction == Qt::RightToLeft) {}

  QFont font(const QStringList& families, double size, bool bold) const {
    QFont f;
    f.setFamilies(families);
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
  }

  std::vector<WrappedLine> wrap(const QString& text, const QFont& f, double width) const {
    std::vector<WrappedLine> out;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
      if (paragraph.isEmpty()) {
        out.push_back({});
        continue;
      }
      QTextLayout layout(paragraph, f, device_);
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        // Whatever the width, each line takes at least one character, so
        // the loop always ends.
        out.push_back({paragraph.mid(line.textStart(), line.textLength()).trimmed(), line.naturalTextWidth()});
      }
      layout.endLayout();
    }
    return out;
  }

  double natural(const QString& text, const QFont& f) const {
    double w = 0;
    for (const auto& l : wrap(text, f, kNoWrap)) w = std::max(w, l.width);
    return w;
  }

  enum class Align { Left, Centre, Block };

  void text(const QString& text, const QFont& f, Align align = Align::Left) {
    const auto lines = wrap(text, f, width_);
    double blockWidth = 0;
    for (const auto& l : lines) blockWidth = std::max(blockWidth, l.width);
    const QFontMetricsF fm(f, device_);
    for (const auto& l : lines) {
      double x = lineStart(l.width);
      if (align == Align::Centre) x = left_ + (width_ - l.width) / 2;
      if (align == Align::Block) x = left_ + (width_ - blockWidth) / 2 + (rtl_ ? blockWidth - l.width : 0);
      pieces_.push_back({Piece::Text, QPointF(x, y_ + fm.ascent()), l.text, f, 0});
      y_ += fm.lineSpacing();
    }
  }

  // The value cell keeps its natural width and the caption wraps in what is
  // left; a value too wide for that is itself wrapped, so the caption always
  // keeps a third of the width. The caption stands on the reading side.
  void row(const QString& left, const QString& right, const QFont& f) {
    const double maxRight = std::max(1.0, width_ - kRowGap - width_ * kMinLeftShare);
    const double rightNatural = natural(right, f);
    const double rightWidth = std::min(rightNatural, maxRight);
    const double leftWidth = std::max(1.0, width_ - kRowGap - rightWidth);
    // A right cell that fits is never wrapped, whatever rounding the
    // measurement and the line breaker disagree on.
    const double rightWrap = rightNatural <= maxRight ? kNoWrap : maxRight;
    const QFontMetricsF fm(f, device_);
    double yl = y_, yr = y_;
    for (const auto& l : wrap(left, f, leftWidth)) {
      pieces_.push_back({Piece::Text, QPointF(lineStart(l.width), yl + fm.ascent()), l.text, f, 0});
      yl += fm.lineSpacing();
    }
    for (const auto& l : wrap(right, f, rightWrap)) {
      pieces_.push_back({Piece::Text, QPointF(valueStart(l.width), yr + fm.ascent()), l.text, f, 0});
      yr += fm.lineSpacing();
    }
    y_ = std::max(yl, yr);
  }

  void space(double points) { y_ += points; }

  void rule() {
    y_ += kRuleSpace;
    pieces_.push_back({Piece::Rule, QPointF(left_, y_ + kRuleBand / 2), {}, {}, width_});
    y_ += kRuleBand + kRuleSpace;
  }

  double bottom() const { return y_; }
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  // Where a line of this width starts on the reading side, and on the other.
  double lineStart(double width) const { return rtl_ ? left_ + width_ - width : left_; }
  double valueStart(double width) const { return rtl_ ? left_ : left_ + width_ - width; }

  QPaintDevice* device_;
  double left_;
  double width_;
  double y_;
  bool rtl_;
  std::vector<Piece> pieces_;
};

// A page size in points, exact (no snapping to a known paper).
QPageSize exactPage(double widthPt, double heightPt) {
  return QPageSize(QSizeF(widthPt / Printers::kPtPerMm, heightPt / Printers::kPtPerMm), QPageSize::Millimeter,
                   QString(), QPageSize::ExactMatch);
}

// A writer whose device units are points, used both to measure and to draw.
void setUp(QPdfWriter& w) {
  w.setResolution(72);
  w.setPageMargins(QMarginsF(0, 0, 0, 0));
  w.setCreator(QStringLiteral("Tarvell POS"));
}

QByteArray render(const Column& col, double widthPt, double margin) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  {
    QPdfWriter w(&buf);
    setUp(w);
    w.setPageSize(exactPage(widthPt, col.bottom() + margin));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Piece& piece : col.pieces()) {
      if (piece.kind == Piece::Rule) {
        QPen pen(Qt::black, kRuleWidth);
        pen.setCapStyle(Qt::FlatCap);
        // Dash lengths are counted in pen widths.
        pen.setDashPattern({kRuleDash / kRuleWidth, kRuleDash / kRuleWidth});
        p.setPen(pen);
        p.drawLine(piece.at, piece.at + QPointF(piece.width, 0));
      } else {
        p.setPen(Qt::black);
        p.setFont(piece.font);
        p.drawText(piece.at, piece.text);
      }
    }
  }
  buf.close();
  return bytes;
}

QString caption(const ReceiptData& d, const char* key, const char* fallback) {
  const auto it = d.labels.find(QLatin1String(key));
  return it != d.labels.end() ? *it : QString::fromUtf8(fallback);
}

}  // namespace

QCoro::Task<DocTheme> Printers::theme() {
  static std::optional<DocTheme> loaded;
  if (!loaded) {
    DocTheme t;
    t.family = QFont().family();
    bool all = true;
    for (const char* name : {"assets/fonts/Roboto-Regular.ttf", "assets/fonts/Roboto-Bold.ttf"}) {
      const auto bytes = assets::read(QString::fromLatin1(name));
      const int id = bytes ? QFontDatabase::addApplicationFontFromData(*bytes) : -1;
      const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
      if (families.isEmpty()) {
        all = false;
        continue;
      }
      t.family = families.first();
    }
    t.embedded = all;
    t.families = {t.family};
    // Roboto has no Arabic, Devanagari or Thai letters; a receipt in those
    // languages takes them from these faces.
    for (const char* script : {"Arabic", "Devanagari", "Thai"}) {
      QString family;
      for (const char* face : {"Regular", "Bold"}) {
        const auto bytes = assets::read(
            QStringLiteral("assets/fonts/NotoSans%1UI-%2.ttf").arg(QLatin1String(script), QLatin1String(face)));
        const int id = bytes ? QFontDatabase::addApplicationFontFromData(*bytes) : -1;
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) family = families.first();
      }
      if (!family.isEmpty()) t.families << family;
    }
    loaded = t;
  }
  // Handed out as const: QCoro's promise takes a non-const lvalue by
  // forwarding reference and moves from it, which would empty the cache and
  // leave every later document in the system's default face.
  const DocTheme& cached = *loaded;
  co_return cached;
}

QCoro::Task<QByteArray> Printers::receiptPdf(ReceiptData data, int paperMm) {
  const DocTheme th = co_await theme();
  const bool narrow = paperMm < kWideFromMm;
  const double widthPt = paperMm * kPtPerMm;
  const double margin = (narrow ? 2 : 4) * kPtPerMm;
  const double d = narrow ? 8 : 9;
  const auto money = [&](double v) { return data.money ? data.money(v) : QString::number(v, 'f', 2); };

  QByteArray scratch;
  QBuffer sink(&scratch);
  sink.open(QIODevice::WriteOnly);
  QPdfWriter measure(&sink);
  setUp(measure);
  Column c(&measure, margin, margin, std::max(1.0, widthPt - 2 * margin), data.direction);
  const QFont small = c.font(th.families, d - 1, false);
  const QFont normal = c.font(th.families, d, false);
  const QFont bold = c.font(th.families, d, true);
  const QFont shop = c.font(th.families, d + 4, true);
  const QFont total = c.font(th.families, d + 3, true);
  using A = Column::Align;

  c.text(data.shopName, shop, A::Centre);
  if (!data.address.isEmpty()) c.text(data.address, small, A::Centre);
  if (!data.phone.isEmpty()) c.text(data.phone, small, A::Block);
  c.space(4);
  c.row(caption(data, "receipt", "Чек") + QLatin1Char(' ') + data.number,
        data.date.toString(QStringLiteral("dd.MM.yyyy HH:mm")), small);
  if (data.cashier) c.row(caption(data, "cashier", "Кассир"), *data.cashier, small);
  if (data.client) c.row(caption(data, "client", "Клиент"), *data.client, small);
  c.rule();
  for (const ReceiptLine& l : data.lines) {
    c.text(l.name, normal);
    c.row(QStringLiteral("  ") + util::qtyStr(l.qty) + QStringLiteral(" × ") + money(l.price), money(l.sum), normal);
    c.space(2);
  }
  c.rule();
  if (data.discount > 0) {
    c.row(caption(data, "subtotal", "Сумма"), money(data.itemsTotal), normal);
    c.row(caption(data, "discount", "Скидка"), QStringLiteral("−") + money(data.discount), normal);
  }
  c.row(caption(data, "total", "Итого"), money(data.total), total);
  c.space(2);
  c.row(caption(data, "payment", "Оплата"), data.payment, small);
  if (data.received) c.row(caption(data, "received", "Получено"), money(*data.received), small);
  if (data.change && *data.change > 0) c.row(caption(data, "change", "Сдача"), money(*data.change), bold);
  if (data.due && *data.due > 0) c.row(caption(data, "debt", "В долг"), money(*data.due), bold);
  c.space(6);
  c.text(data.footer ? *data.footer : caption(data, "thanks", "Спасибо за покупку!"), normal, A::Centre);
  c.space(10);
  co_return render(c, widthPt, margin);
}

QCoro::Task<QByteArray> Printers::testPdf(QString title, QStringList lines, int paperMm) {
  const DocTheme th = co_await theme();
  const double widthPt = paperMm * kPtPerMm;
  const double margin = 4 * kPtPerMm;
  QByteArray scratch;
  QBuffer sink(&scratch);
  sink.open(QIODevice::WriteOnly);
  QPdfWriter measure(&sink);
  setUp(measure);
  Column c(&measure, margin, margin, std::max(1.0, widthPt - 2 * margin), Qt::LeftToRight);
  c.text(title, c.font(th.families, 14, true));
  c.space(4);
  const QFont body = c.font(th.families, 9, false);
  for (const QString& line : lines) c.text(line, body);
  c.space(10);
  co_return render(c, widthPt, margin);
}

QCoro::Task<std::vector<PrinterInfo>> Printers::list() {
  std::vector<PrinterInfo> out;
  if (!service().list) co_return out;
  const auto all = service().list();
  if (!all) co_return out;
  for (const PrinterInfo& p : *all)
    if (p.available) out.push_back(p);
  co_return out;
}

std::optional<PrinterInfo> Printers::pick(const std::vector<PrinterInfo>& printers, const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  for (const PrinterInfo& p : printers)
    if (p.name == name) return p;
  return std::nullopt;
}

std::optional<QString> Printers::dryDir() {
  const QString dir = qEnvironmentVariable("TARVELL_POS_PRINT_DRY");
  if (dir.isEmpty()) return std::nullopt;
  return dir;
}

QString Printers::dryName(qint64 epochMs, const QString& jobName, int attempt) {
  QString job;
  for (const QChar ch : jobName) {
    const char16_t u = ch.unicode();
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                      u == '_' || u == '-';
    if (keep) job += ch;
  }
  QString name = QString::number(epochMs) + QLatin1Char('-') + job;
  if (attempt > 0) name += QLatin1Char('-') + QString::number(attempt);
  return name + QStringLiteral(".pdf");
}

QCoro::Task<QString> Printers::print(std::optional<PrinterInfo> printer, QByteArray bytes, QString jobName) {
  if (const auto dir = dryDir()) {
    if (!QDir().mkpath(*dir)) co_return QString::fromLatin1(kDry);
    const qint64 ms = async::nowMs();
    // Two jobs within one millisecond get their own files: a name is only
    // taken when the file did not exist before.
    for (int attempt = 0; attempt < kMaxDryAttempts; ++attempt) {
      QFile f(QDir(*dir).filePath(dryName(ms, jobName, attempt)));
      if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (f.exists()) continue;
        co_return QString::fromLatin1(kDry);
      }
      const bool ok = f.write(bytes) == bytes.size() && f.flush();
      f.close();
      if (!ok) {
        f.remove();
        co_return QString::fromLatin1(kDry);
      }
      co_return QString();
    }
    co_return QString::fromLatin1(kDry);
  }
  if (!printer) co_return QString::fromLatin1(kNoPrinter);
  if (!service().print || !service().print(printer->name, bytes, jobName)) co_return QString::fromLatin1(kPrintFailed);
  co_return QString();
}

QCoro::Task<std::optional<QByteArray>> Printers::renderPng(QByteArray pdf, int page, int widthPx) {
  if (!service().renderPng) co_return std::nullopt;
  co_return service().renderPng(pdf, page, widthPx);
}

void Printers::setService(PrintService s) { service() = std::move(s); }
