/*
 * Keeps settings in memory as one JSON object and mirrors it to a file in the home folder. load
 * chooses the folder and fills the map, the getters read the map alone, and set changes it and
 * starts a timer. When the timer fires, or flush runs at quit with a save pending, write puts out
 * the whole map. They share one static State; before load has set its path, changes stay in
 * memory.
 */
#include "core/base/prefs.h"

#include "core/base/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

constexpr const char* kHomeEnv = "TARVELL_POS_HOME";
constexpr const char* kFileName = "prefs.json";
constexpr const char* kBadSuffix = ".bad";

struct State {
  Json map = Json::object();
  QString home;
  QString file;
  QString loadError;
  bool savePending = false;
  async::Timer timer;
  bool quitHooked = false;
};

State& st() {
  static State s;
  return s;
}

QString chooseHome() {
  const QString env = qEnvironmentVariable(kHomeEnv);
  if (!env.isEmpty()) return env;
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

// The pointer leads into the live map and is good only until the map next changes.
const Json* find(const QString& key) {
  const auto& m = st().map;
  auto it = m.find(key.toStdString());
  return it == m.end() ? nullptr : &*it;
}

}  // namespace

QCoro::Task<bool> Prefs::load() {
  State& s = st();
  const QString home = chooseHome();
  if (home.isEmpty() || !QDir().mkpath(home)) {
    s.loadError = QStringLiteral("Cannot create the home folder \"%1\"").arg(home);
    co_return false;
  }
  s.home = home;
  s.file = files::join(home, QLatin1String(kFileName));
  s.loadError.clear();

  if (!s.quitHooked && QCoreApplication::instance()) {
    s.quitHooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { Prefs::flush(); });
  }

  if (QFile::exists(s.file)) {
    auto bytes = files::readAll(s.file);
    std::optional<Json> parsed;
    if (bytes) parsed = parseJson(std::string_view(bytes->constData(), size_t(bytes->size())));
    // A failed read leaves parsed empty and so takes the same branch as malformed text; the map is
    // then kept as it was and load still succeeds.
    if (parsed && parsed->is_object()) {
      s.map = std::move(*parsed);
    } else {
      // Keep what could not be read beside the new file, so nothing is lost
      // when the next change writes a fresh one.
      const QString bad = s.file + QLatin1String(kBadSuffix);
      // QFile::copy refuses an existing target, so the earlier copy goes first.
      QFile::remove(bad);
      QFile::copy(s.file, bad);
    }
  }
  co_return true;
}

std::optional<QString> Prefs::getText(const QString& key) {
  const Json* v = find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return qs(v->get<std::string>());
}

std::optional<bool> Prefs::getBool(const QString& key) {
  const Json* v = find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<qint64> Prefs::getInt(const QString& key) {
  const Json* v = find(key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Parsed non-negative integers are held unsigned; 9223372036854775808 would wrap to a negative
  // qint64, so it gives nullopt.
  if (v->is_number_unsigned() && v->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
    return std::nullopt;
  return v->get<qint64>();
}

std::optional<double> Prefs::getReal(const QString& key) {
  const Json* v = find(key);
  // A stored 5 is an integer and gives nullopt here, while getNum returns 5.0.
  if (!v || !v->is_number_float()) return std::nullopt;
  return v->get<double>();
}

std::optional<double> Prefs::getNum(const QString& key) {
  const Json* v = find(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<Json> Prefs::getMap(const QString& key) {
  const Json* v = find(key);
  if (!v || !v->is_object()) return std::nullopt;
  return *v;
}

std::optional<Json> Prefs::getList(const QString& key) {
  const Json* v = find(key);
  if (!v || !v->is_array()) return std::nullopt;
  return *v;
}

const Json& Prefs::value(const QString& key) {
  static const Json kNull;
  const Json* v = find(key);
  return v ? *v : kNull;
}

void Prefs::set(const QString& key, const Json& value) {
  auto& m = st().map;
  const std::string k = key.toStdString();
  if (value.is_null()) {
    m.erase(k);
  } else {
    m[k] = value;
  }
  save();
}

void Prefs::save() {
  State& s = st();
  // Later changes join the write already scheduled instead of postponing it.
  if (s.savePending) return;
  s.savePending = true;
  s.timer.start(kSaveDelay, [] { Prefs::write(); });
}

void Prefs::flush() {
  State& s = st();
  if (!s.savePending) return;
  s.timer.stop();
  write();
}

void Prefs::write() {
  State& s = st();
  // Cleared first, so a change after this write can schedule another.
  s.savePending = false;
  if (s.file.isEmpty()) return;
  const std::string text = dumpJson(s.map);
  // A failed write is not retried: the old file stays whole and the next
  // change schedules another full write.
  files::writeAtomic(s.file, QByteArray::fromStdString(text));
}

// Edits made through this reference are not scheduled for writing; call save() after them.
Json& Prefs::map() { return st().map; }
QString Prefs::home() { return st().home; }
QString Prefs::file() { return st().file; }
bool Prefs::savePending() { return st().savePending; }
QString Prefs::loadError() { return st().loadError; }

// Drops a pending write without performing it; call flush first to keep the changes. quitHooked
// stays set, so a later load does not connect a second handler.
void Prefs::unload() {
  State& s = st();
  s.timer.stop();
  s.savePending = false;
  s.map = Json::object();
  s.home.clear();
  s.file.clear();
  s.loadError.clear();
}
