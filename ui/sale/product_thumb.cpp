#include "ui/sale/product_thumb.h"

#include "core/session/photos.h"
#include "ui/kit/initials.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <unordered_map>
#include <vector>

namespace {

constexpr double kRadius = 12;
constexpr double kExpandedLetters = 34;
constexpr double kLettersPerSize = 0.32;
constexpr double kTintDark = 0.22;
constexpr double kTintLight = 0.12;
// Tiles are at most 200 px wide; twice that keeps photos sharp on dense
// screens without holding every photo at its full size for the whole run.
constexpr int kMaxDecoded = 400;

constexpr QRgb kTints[] = {0xFF12B76A, 0xFF2E90FA, 0xFFF79009, 0xFF7A5AF8,
                           0xFFEE46BC, 0xFF0BA5EC, 0xFFF04438, 0xFF15B79E};

// Decoded photos by id, kept with the bytes Photos keeps. A node map: the
// pointers handed out stay valid as it grows. A null image marks bytes that
// are not a picture, so they are not decoded again on every paint.
std::unordered_map<QString, QImage>& images() {
  static std::unordered_map<QString, QImage> m;
  return m;
}

QImage decode(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && std::max(size.width(), size.height()) > kMaxDecoded)
    reader.setScaledSize(size.scaled(kMaxDecoded, kMaxDecoded, Qt::KeepAspectRatio));
  return reader.read();
}

// One Photos::get per id however many owners ask; each live owner hears once.
struct Asker {
  QPointer<QObject> owner;
  std::function<void()> onArrived;
};

QHash<QString, std::vector<Asker>>& asking() {
  static QHash<QString, std::vector<Asker>> m;
  return m;
}

QCoro::Task<void> ask(QString photo) {
  const std::optional<QByteArray> bytes = co_await Photos::get(photo);
  const std::vector<Asker> askers = asking().take(photo);
  if (!bytes) co_return;
  for (const Asker& a : askers)
    if (a.owner && a.onArrived) a.onArrived();
}


// FNV-1a over the UTF-16 text: the same name gives the same tint in every run.
quint32 nameHash(const QString& name) {
  quint32 h = 2166136261u;
  for (const QChar c : name) {
    h ^= c.unicode();
    h *= 16777619u;
  }
  return h;
}

void drawCover(QPainter& p, const QRectF& r, const QImage& image) {
  const QSizeF src = image.size();
  const double scale = std::max(r.width() / src.width(), r.height() / src.height());
  const QSizeF shown(r.width() / scale, r.height() / scale);
  const QRectF from((src.width() - shown.width()) / 2, (src.height() - shown.height()) / 2, shown.width(),
                    shown.height());
  QPainterPath clip;
  clip.addRoundedRect(r, kRadius, kRadius);
  p.setClipPath(clip, Qt::IntersectClip);
  p.drawImage(r, image, from);
}

}  // namespace

ProductThumb::ProductThumb(std::optional<QString> photo, QString name, double size, double, bool expand, QWidget* parent)
    : QWidget(parent), photo_(std::move(photo)), name_(std::move(name)), size_(size), expand_(expand) {
  if (expand_) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  } else {
    setFixedSize(sizeHint());
  }
}

void ProductThumb::setPhoto(std::optional<QString> photo) {
  if (photo == photo_) return;
  photo_ = std::move(photo);
  if (loadedOnce_) load();
}

void ProductThumb::setName(QString name) {
  name_ = std::move(name);
  update();
}

bool ProductThumb::showsPhoto() const { return shown_ && cachedImage(shown_); }

void ProductThumb::load() {
  loadedOnce_ = true;
  shown_ = Photos::cached(photo_) ? photo_ : std::nullopt;
  update();
  if (shown_ || !photo_) return;
  const QString id = *photo_;
  fetch(id, this, [this, id] {
    if (photo_ != id) return;  // a later id took over meanwhile
    shown_ = id;
    update();
  });
}

void ProductThumb::paint(QPainter& p, const QRectF& r, const QString& name, const QImage* image, bool expand,
                         bool dark) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (image && !image->isNull()) {
    drawCover(p, r, *image);
    p.restore();
    return;
  }
  QColor fill = tint(name);
  fill.setAlphaF(dark ? kTintDark : kTintLight);
  st::fillRounded(p, r, kRadius, fill);
  p.setFont(lettersFont(std::min(r.width(), r.height()), expand));
  p.setPen(tint(name));
  p.drawText(r, Qt::AlignCenter, initials(name));
  p.restore();
}

QFont ProductThumb::lettersFont(double size, bool expand) {
  QFont f = st::font(expand ? kExpandedLetters : kLettersPerSize * size, 800);
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  return f;
}

QString ProductThumb::initials(const QString& name) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  // A word of punctuation alone (a dash between words) gives no initial.
  std::vector<QStringList> words;
  for (const QString& word : name.split(space, Qt::SkipEmptyParts)) {
    QStringList first = kit::initialGraphemes(word, 2);
    if (!first.isEmpty()) words.push_back(std::move(first));
    if (words.size() == 2) break;  // two words give the initials
  }
  if (words.empty()) return QStringLiteral("?");
  if (words.size() == 1) return words[0].join(QString()).toUpper();
  return (words[0].front() + words[1].front()).toUpper();
}

QColor ProductThumb::tint(const QString& name) {
  return QColor::fromRgba(kTints[nameHash(name) % (sizeof kTints / sizeof kTints[0])]);
}

const QImage* ProductThumb::cachedImage(const std::optional<QString>& photo) {
  // Photos decides what is at hand; the decoded copy only follows it.
  const std::optional<QByteArray> bytes = Photos::cached(photo);
  if (!bytes) return nullptr;
  auto& cache = images();
  auto it = cache.find(*photo);
  if (it == cache.end()) it = cache.emplace(*photo, decode(*bytes)).first;
  return it->second.isNull() ? nullptr : &it->second;
}

void ProductThumb::fetch(const QString& photo, QObject* owner, std::function<void()> onArrived) {
  auto& all = asking();
  const bool started = all.contains(photo);
  std::vector<Asker>& askers = all[photo];
  for (const Asker& a : askers)
    if (a.owner == owner) return;  // a repaint asking again while we wait
  askers.push_back(Asker{owner, std::move(onArrived)});
  if (!started) ask(photo);
}

QSize ProductThumb::sizeHint() const {
  const int side = qRound(size_);
  return QSize(side, side);
}

void ProductThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF r = expand_ ? QRectF(rect()) : QRectF(0, 0, size_, size_);
  paint(p, r, name_, shown_ ? cachedImage(shown_) : nullptr, expand_, kit::pal(this).dark);
}

void ProductThumb::showEvent(QShowEvent*) {
  if (!loadedOnce_) load();
}
