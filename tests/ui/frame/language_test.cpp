// The toolkit follows the UI language: locale, layout direction and Qt's own texts.

#include "ui/frame/language.h"
#include "core/base/i18n.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/direction.h"
#include "ui/kit/style.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <memory>

namespace {

class Language : public UiTest {
 protected:
  void TearDown() override {
    use("ru");
    UiTest::TearDown();
  }
  static void use(const char* lang) {
    I18n::setLang(QString::fromLatin1(lang));
    language::apply();
  }
  // The texts of a text field's context menu as Qt builds it.
  static QStringList menuTexts() {
    QLineEdit edit(QStringLiteral("abc"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList out;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out << a->text();
    return out;
  }
};

struct DirectionCase {
  const char* lang;
  Qt::LayoutDirection direction;
  const char* locale;  // QLocale::name() of the default locale
};

class LanguageDirection : public Language, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(LanguageDirection, sets_window_direction_and_locale_and_turns_back) {
  const DirectionCase c = GetParam();
  use(c.lang);
  EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction);
  EXPECT_EQ(QLocale().name(), QString::fromLatin1(c.locale));
  QWidget w;
  EXPECT_EQ(w.layoutDirection(), c.direction);
  // Leaving the language restores left to right for every later widget.
  use("en");
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(w.layoutDirection(), Qt::LeftToRight);
}

INSTANTIATE_TEST_SUITE_P(Langs, LanguageDirection,
                         ::testing::Values(DirectionCase{"ar", Qt::RightToLeft, "ar_EG"},
                                           DirectionCase{"fa", Qt::RightToLeft, "fa_IR"},
                                           DirectionCase{"th", Qt::LeftToRight, "th_TH"},
                                           DirectionCase{"br", Qt::LeftToRight, "pt_BR"},
                                           DirectionCase{"tg", Qt::LeftToRight, "ru_RU"}),
                         [](const auto& info) { return std::string(info.param.lang); });

TEST_F(Language, qt_control_texts_follow_the_language) {
  use("en");
  const QStringList english = menuTexts();
  ASSERT_FALSE(english.isEmpty());
  ASSERT_TRUE(english.join(QLatin1Char(' ')).contains(QStringLiteral("Copy")));
  for (const char* lang : {"ru", "ar", "es"}) {
    use(lang);
    const QStringList shown = menuTexts();
    EXPECT_EQ(shown.size(), english.size()) << lang;
    EXPECT_FALSE(shown.join(QLatin1Char(' ')).contains(QStringLiteral("Copy"))) << lang << ": still English";
  }
  // A language Qt has no texts for keeps Qt's English rather than the last one.
  use("ru");
  use("hi");
  EXPECT_EQ(menuTexts(), english);
}

TEST(Ltr, isolates_a_value_only_where_the_layout_reads_right_to_left) {
  const QString phone = QStringLiteral("+7 701 000 00 01");
  const QString isolated = QChar(0x2066) + phone + QChar(0x2069);
  EXPECT_EQ(kit::ltr(phone), isolated);
  EXPECT_EQ(kit::ltr(QString()), QString());
  QWidget w;
  w.setLayoutDirection(Qt::LeftToRight);
  EXPECT_EQ(kit::ltrIn(&w, phone), phone);
  w.setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(kit::ltrIn(&w, phone), isolated);
}

// In a right-to-left layout a value without Arabic letters still reads left
// to right (its groups keep their order), while an Arabic text reads right to left.
TEST(Ltr, text_direction_follows_the_letters_inside_right_to_left_layouts) {
  QWidget w;
  w.setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(kit::textDirection(&w, QStringLiteral("+992 900 11 22 33")), Qt::LeftToRight);
  EXPECT_EQ(kit::textDirection(&w, QStringLiteral("Green tea")), Qt::LeftToRight);
  EXPECT_EQ(kit::textDirection(&w, QString::fromUtf8("الدفع 500")), Qt::RightToLeft);
  EXPECT_EQ(kit::textDirection(&w, QString::fromUtf8("پرداخت")), Qt::RightToLeft);
  w.setLayoutDirection(Qt::LeftToRight);
  EXPECT_EQ(kit::textDirection(&w, QString::fromUtf8("الدفع")), Qt::LeftToRight);
}

// Painted right to left, a phone number sits at the right end and still
// reads left to right: the same pixels as drawing it left to right there.
TEST_F(Language, a_value_painted_right_to_left_keeps_its_order) {
  const QString phone = QStringLiteral("+992 900 11 22 33");
  QWidget w;
  w.setLayoutDirection(Qt::RightToLeft);
  const auto paint = [&](bool kit) {
    QImage image(400, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(st::font(16));
    if (kit) {
      p.setLayoutDirection(Qt::RightToLeft);
      kit::drawText(p, &w, QRectF(image.rect()), Qt::AlignLeft | Qt::AlignVCenter, phone);
    } else {
      p.drawText(QRectF(image.rect()), Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter, phone);
    }
    return image;
  };
  EXPECT_EQ(paint(true), paint(false));
}

}  // namespace
