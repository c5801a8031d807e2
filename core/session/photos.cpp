#include "core/session/photos.h"

#include "core/session/api.h"
#include "core/base/async.h"
#include "core/base/files.h"
#include "core/base/prefs.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <deque>
#include <memory>
#include <vector>

namespace {

// Downloads are spaced this far apart, counted from the end of the one before.
constexpr async::ms kGap{1500};
constexpr async::ms kFetchWait{30000};
// A picture that failed is not asked for again for this many whole minutes.
constexpr qint64 kRetryMinutes = 30;

// One caller waiting for a picture; finished with the bytes, or without a
// value when the picture could not be had.
using Waiter = async::detail::Race<QByteArray>;

struct State {
  std::deque<QString> queue;
  QHash<QString, std::vector<std::shared_ptr<Waiter>>> wait;
  QHash<QString, QDateTime> failed;
  QHash<QString, QByteArray> mem;
  async::Timer pumpTimer;
  // A download is in flight. The timer can be started again by a new caller
  // meanwhile, so it alone cannot keep downloads one at a time.
  bool busy = false;
  // Bumped by a reset so that a download in flight then changes nothing.
  quint64 generation = 0;
};

State& st() {
  static State s;
  return s;
}

void pump();

QString fileOf(const QString& id) { return files::join(Photos::_dir(), id); }

// The picture bytes of a reply, or none when the reply does not hold one.
std::optional<QByteArray> bytesOf(const ApiResult& r) {
  if (!r.isOk()) return std::nullopt;
  const Json& data = member(r.body, "data");
  if (!data.is_string()) return std::nullopt;
  QString text = textOf(data);
  if (text.startsWith(QLatin1String("data:"))) {
    const qsizetype comma = text.indexOf(QLatin1Char(','), 1);
    if (comma > 0) text = text.mid(comma + 1);
  }
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // An empty picture would stay on disk for good and never show.
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

// Writes the picture next to its final name first, so the folder never holds
// half a picture that later runs would take for a whole one.
bool keep(const QString& id, const QByteArray& bytes) {
  const QString dir = Photos::_dir();
  if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
  const QString path = fileOf(id);
  if (files::writeAtomic(path, bytes)) return true;
  QFile::remove(path + QStringLiteral(".tmp"));
  return false;
}

QCoro::Task<void> download() {
  State& s = st();
  if (s.busy || s.queue.empty()) co_return;
  s.busy = true;
  const quint64 generation = s.generation;
  const QString id = s.queue.front();
  s.queue.pop_front();

  const QString path = QStringLiteral("/photo");
  ApiQuery query;
  query.emplace_back(QStringLiteral("id"), id);
  const ApiResult r = co_await Api::get(path, std::move(query), kFetchWait);
  if (st().generation != generation) co_return;

  std::optional<QByteArray> bytes = bytesOf(r);
  if (bytes && !keep(id, *bytes)) bytes.reset();
  if (bytes) {
    s.mem.insert(id, *bytes);
  } else {
    s.failed.insert(id, async::nowUtc());
  }
  const std::vector<std::shared_ptr<Waiter>> waiters = s.wait.take(id);
  s.busy = false;
  for (const auto& w : waiters) {
    w->value = bytes;
    w->finish();
  }
  pump();
}

void pump() {
  State& s = st();
  if (s.busy || s.pumpTimer.isActive() || s.queue.empty()) return;
  s.pumpTimer.start(kGap, [] { download(); });
}

}  // namespace

bool Photos::enabled() { return Prefs::getBool(QStringLiteral("photos")).value_or(false); }

std::optional<QByteArray> Photos::cached(const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  const auto& mem = st().mem;
  const auto it = mem.constFind(*id);
  if (it == mem.cend()) return std::nullopt;
  return *it;
}

QCoro::Task<std::optional<QByteArray>> Photos::get(std::optional<QString> id) {
  if (!id || id->isEmpty() || !_okId(*id) || !enabled()) co_return std::nullopt;
  State& s = st();
  if (auto it = s.mem.constFind(*id); it != s.mem.cend()) co_return *it;
  if (QFile::exists(fileOf(*id))) {
    if (auto bytes = files::readAll(fileOf(*id)); bytes && !bytes->isEmpty()) {
      s.mem.insert(*id, *bytes);
      co_return bytes;
    }
  }
  if (auto it = s.failed.constFind(*id); it != s.failed.cend()) {
    if (it->secsTo(async::nowUtc()) / 60 < kRetryMinutes) co_return std::nullopt;
  }

  auto waiter = std::make_shared<Waiter>();
  auto list = s.wait.find(*id);
  if (list == s.wait.end()) {
    list = s.wait.insert(*id, {});
    s.queue.push_back(*id);
  }
  list->push_back(waiter);
  pump();
  co_await async::detail::RaceAwaiter<QByteArray>{waiter.get()};
  co_return waiter->value;
}

bool Photos::_okId(const QString& id) {
  // Anchored as a whole: "$" alone would let a trailing line break through,
  // and the id becomes a file name.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9][a-f0-9-]{7,39}")),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(id).hasMatch();
}

QString Photos::_dir() {
  const QString home = Prefs::home();
  return home.isEmpty() ? QString() : files::join(home, QStringLiteral("photos"));
}

void Photos::resetForTests() {
  State& s = st();
  ++s.generation;
  s.pumpTimer.stop();
  s.busy = false;
  s.queue.clear();
  s.failed.clear();
  s.mem.clear();
  const auto wait = std::exchange(s.wait, {});
  for (const auto& list : wait)
    for (const auto& w : list) w->finish();
}
