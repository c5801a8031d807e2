#include "ui/kit/sound.h"

#include "core/base/assets.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace kit {
namespace {

// Soft enough not to startle at a till that scans all day.
constexpr double kClickVolume = 0.6;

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
}

void playClick() {
  preloadClick();
  // A click still sounding is restarted rather than stacked: scans come fast.
  click()->stop();
  click()->play();
}

QSoundEffect* clickEffect() { return click(); }

}  // namespace kit
