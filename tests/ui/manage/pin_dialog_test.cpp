// The PIN dialog's two fields show their hints whole within the dialog's
// 380 px, in Russian and in the languages whose hints run longest.

#include "ui/manage/pin_dialog.h"

#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/kit/pin_field.h"
#include "ui/kit/theme.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

class PinHints : public UiTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    useLanguage(QString::fromLatin1(GetParam()));
    // The field rule of the theme gives every field its padding.
    theme::apply(theme::buildTheme(Pal{}));
  }
  void TearDown() override {
    useRussian();
    UiTest::TearDown();
  }
};

TEST_P(PinHints, show_whole_in_their_fields) {
  Layers* layers = show(new QWidget);
  auto task = pin_dialog::ask(layers->page());
  drainEvents();
  Dialog* d = Dialog::top(layers->page());
  ASSERT_NE(d, nullptr);
  for (const char* name : {"pinFirst", "pinSecond"}) {
    auto* f = d->findChild<PinField*>(QString::fromLatin1(name));
    ASSERT_NE(f, nullptr) << name;
    ASSERT_FALSE(f->hint().isEmpty()) << name;
    EXPECT_LE(QFontMetricsF(f->hintFont()).horizontalAdvance(f->hint()), f->hintRect().width())
        << name << ": " << f->hint().toStdString();
  }
  d->finish();
  drainEvents();
}

INSTANTIATE_TEST_SUITE_P(Languages, PinHints, ::testing::Values("ru", "uz", "tl", "es"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
