#include "ui/kit/sound.h"

#include "core/base/assets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace kit {
namespace {

// Soft enough not to startle at a till that scans all day.
constexpr double kClickVolume = 0.6;
// A click takes milliseconds to read; this only bounds a disk that hangs.
constexpr int kSettleMs = 5000;

QPointer<QSoundEffect>& click() {
  static QPointer<QSoundEffect> effect;
  return effect;
}

}  // namespace

void preloadClick() {
  if (click()) return;
  auto* effect = new QSoundEffect(QCoreApplication::instance());
  effect->setSource(QUrl::fromLocalFile(assets::path(QString::fromLatin1(kClickAsset))));
  effect->setVolume(kClickVolume);
  click() = effect;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, effect, [] { settleSounds(); });
}

void playClick() {
  preloadClick();
  // A click still sounding is restarted rather than stacked: scans come fast.
  click()->stop();
  click()->play();
}

QSoundEffect* clickEffect() { return click(); }

void settleSounds() {
  QSoundEffect* effect = click();
  if (!effect) return;
  // The effect learns that its file is read through the event loop.
  const QDeadlineTimer deadline(kSettleMs);
  while (effect->status() == QSoundEffect::Loading && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace kit
