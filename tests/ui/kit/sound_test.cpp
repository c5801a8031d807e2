// The sale screen's click: our own short sound, loaded before the first sale.

#include "core/base/assets.h"
#include "core/sales/cart.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/run_task.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/sound.h"
#include "ui/sale/sale_screen.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

class ClickSound : public UiTest {};

TEST_F(ClickSound, is_a_short_pcm_sound_of_our_own) {
  const std::optional<QByteArray> wav = assets::read(QString::fromLatin1(kit::kClickAsset));
  ASSERT_TRUE(wav.has_value());
  ASSERT_GE(wav->size(), 44);
  EXPECT_EQ(wav->left(4), QByteArray("RIFF"));
  EXPECT_EQ(wav->mid(8, 8), QByteArray("WAVEfmt "));
  const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav->constData() + at); };
  const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav->constData() + at); };
  EXPECT_EQ(u16(20), 1);  // plain PCM, which every audio output takes
  const double seconds = double(u32(40)) / u32(28);
  EXPECT_GT(seconds, 0.005);
  EXPECT_LT(seconds, 0.1) << "a click, not a tune";
}

TEST_F(ClickSound, the_sale_screen_loads_it_before_the_first_addition) {
  configure(parseJson(R"({"role":"owner","merchant":{"id":42},"shop":{"id":7}})").value());
  Carts::resetForTests();
  show(new SaleScreen);
  QSoundEffect* effect = kit::clickEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->source(), QUrl::fromLocalFile(assets::path(QString::fromLatin1(kit::kClickAsset))));
  kit::playClick();  // without an audio output it stays silent, and nothing breaks
  // Read to its end before the program may end: Qt's sample cache hangs a
  // process that ends while it still reads.
  kit::settleSounds();
  EXPECT_NE(effect->status(), QSoundEffect::Loading);
  delete window;
  window = nullptr;
  drainEvents();
  Carts::resetForTests();
  if (auto s = App::I().store()) runTask(s->close());
}

}  // namespace
