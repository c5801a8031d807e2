// The PIN page's empty dots can be seen: six places to fill, in either look.

#include "core/base/prefs.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/gates.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

class PinDotsTest : public UiTest {};

// The strongest difference of one colour channel.
int contrast(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST_F(PinDotsTest, every_empty_dot_stands_out_from_the_page) {
  Prefs::set(QStringLiteral("settingsPin:0"), pinHash(QStringLiteral("246810")));
  auto* g = new SectionGate(QStringLiteral("settings"), QStringLiteral("Настройки"), [] { return new QWidget; });
  show(g);
  QWidget* dots = window->findChild<QWidget*>(QStringLiteral("pinDots"));
  ASSERT_NE(dots, nullptr);
  const QImage shot = window->grab().toImage();
  const QPoint at = dots->mapTo(window, QPoint(0, 0));
  const QRgb page = shot.pixel(at.x() - 6, at.y() + 8);  // beside the first dot
  for (int i = 0; i < 6; ++i) {
    int best = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) best = std::max(best, contrast(shot.pixel(at.x() + i * 30 + x, at.y() + y), page));
    EXPECT_GE(best, 60) << "dot " << i;
  }
}

}  // namespace
