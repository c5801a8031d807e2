// One-time import of the JSON file in which older versions of the till kept a
// shop's records, so that its unsent changes still reach the server. Runs
// inside Store::open, before the caches load; never fails the opening.

#include "core/base/async.h"
#include "core/base/files.h"
#include "core/base/iso_time.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <QFile>
#include <cmath>

namespace {

// The clock offset the file kept; one further off than any device clock can
// be is damage, and the till starts from its own clock instead.
qint64 keptOffset(const Json& value) {
  const double v = util::toD(value);
  return std::abs(v) <= double(ShopClock::kMaxOffsetMs) ? util::toI(value) : 0;
}

}  // namespace

bool Store::importJson(const QString& path) {
  const auto bytes = files::readAll(path);
  std::optional<Json> doc;
  if (bytes) doc = parseJson(std::string_view(bytes->constData(), size_t(bytes->size())));
  // Valid JSON that is not an object is not a shop file: left alone, tried
  // again next time.
  if (doc && !doc->is_object()) return false;

  const bool ok = doc && batch([&] {
    const Json& d = *doc;
    const Json& data = member(d, "data");
    const Json& dirty = member(d, "dirty");
    if (data.is_object()) {
      for (const char* c : records::kCollections) {
        const Json& coll = member(data, c);
        if (!coll.is_object()) continue;
        QSet<QString> dirtyKeys;
        const Json& list = member(dirty, c);
        if (list.is_array())
          for (const Json& k : list) dirtyKeys.insert(textOf(k));
        for (auto it = coll.begin(); it != coll.end(); ++it) {
          if (!it.value().is_object()) continue;
          Json rec = it.value();
          const QString key = qs(it.key());
          if (member(rec, records::key::kUuid).is_null()) rec[records::key::kUuid] = key;
          // A record under no usable uuid could never be read or sent again.
          if (!records::keepsUuid(records::uuidOf(rec))) continue;
          if (!write(QString::fromLatin1(c), rec, dirtyKeys.contains(key))) return false;
        }
      }
    }
    const Json& ops = member(d, "stockOps");
    if (ops.is_array()) {
      for (const Json& o : ops) {
        if (!o.is_object()) continue;
        Json copy = o;
        // The uuid column is unique: every operation without one would
        // collide with the first and be lost.
        if (textOf(member(copy, records::op::kUuid)).isEmpty()) copy[records::op::kUuid] = util::uuid4();
        if (!insertOp(copy)) return false;
      }
    }
    const Json& since = member(d, "since");
    if (!since.is_null() && !since.is_string()) return false;
    return setMeta("since", since.is_null() ? std::nullopt : std::optional<QString>(textOf(since))) &&
           setMeta("clockOffsetMs", QString::number(keptOffset(member(d, "clockOffsetMs")))) &&
           setMeta("rev", member(d, "rev").is_number_integer() ? QString::number(util::toI(member(d, "rev")))
                                                               : QStringLiteral("-1")) &&
           setMeta("migrated", iso::format(async::nowUtc()));
  });

  if (ok) {
    QFile::rename(path, path + QStringLiteral(".migrated"));  // the meta value already prevents a second import
    return true;
  }
  QFile::copy(path, path + QStringLiteral(".broken-") + QString::number(async::nowMs()));
  return false;
}
