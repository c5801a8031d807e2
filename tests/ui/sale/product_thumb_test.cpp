/*
 * Tests how a product tile chooses between a photo and initials on a tinted ground. The static
 * helpers for initials, tint and font are checked by plain calls without a window. The photo tests
 * share a fixture that joins the Photos cache, a scripted server and a virtual clock: a test
 * either stores a picture and loads it into memory first, or lets a download start, moves virtual
 * time on and then waits in real time for the reply. Results are read from showsPhoto, from pixels
 * of the grabbed tile, from callbacks or from the requests the server saw.
 */
#include "ui/sale/product_thumb.h"

#include "core/session/api.h"
#include "core/session/photos.h"
#include "core/base/prefs.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/layers.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

struct InitialsCase {
  const char* name;
  const char* product;
  const char* initials;
};

class ThumbInitials : public ::testing::TestWithParam<InitialsCase> {};

TEST_P(ThumbInitials, come_from_whole_user_perceived_characters) {
  EXPECT_EQ(ProductThumb::initials(QString::fromUtf8(GetParam().product)), QString::fromUtf8(GetParam().initials));
}

// Two or more words give the first character of the first two, so a third word adds nothing; a
// single word gives its own first two. A character is a whole cluster: a letter keeps its
// combining mark, and a flag or joined emoji counts as one. Quotes, brackets and dashes are
// skipped, and "?" stands in when nothing is left.
INSTANTIATE_TEST_SUITE_P(
    Thumb, ThumbInitials,
    ::testing::Values(InitialsCase{"empty", "", "?"}, InitialsCase{"spaces_only", "  \t ", "?"},
                      InitialsCase{"one_word", "чай", "ЧА"}, InitialsCase{"one_letter", "x", "X"},
                      InitialsCase{"two_words", "Coca cola", "CC"},
                      InitialsCase{"three_words", "молоко домашнее свежее", "МД"},
                      InitialsCase{"runs_of_white_space", "  хлеб \t\n белый ", "ХБ"},
                      InitialsCase{"emoji_first", "🍎 яблоки", "🍎Я"}, InitialsCase{"emoji_word", "🍎яблоки", "🍎Я"},
                      InitialsCase{"emoji_with_skin_tone", "👍🏽 лайк", "👍🏽Л"},
                      InitialsCase{"joined_emoji", "👨‍👩‍👧 набор", "👨‍👩‍👧Н"},
                      InitialsCase{"flag", "🇹🇯чай", "🇹🇯Ч"},
                      InitialsCase{"combining_mark", "и\xcc\x86огурт", "И\xcc\x86О"},
                      InitialsCase{"combining_mark_second_word", "сок е\xcc\x81ла", "СЕ\xcc\x81"},
                      InitialsCase{"quoted_word", "«Альфа»", "АЛ"},
                      InitialsCase{"quoted_first_word", "«Альфа» молоко", "АМ"},
                      InitialsCase{"closing_quote_first", "»Alfa", "AL"},
                      InitialsCase{"double_quotes", "\"Coca\" \"Cola\"", "CC"},
                      InitialsCase{"bracketed", "(new) tea", "NT"},
                      InitialsCase{"a_dash_between_words", "Чай — зелёный", "ЧЗ"},
                      InitialsCase{"punctuation_only", "«…»", "?"},
                      InitialsCase{"digits_stay", "7Up", "7U"}),
    [](const auto& info) { return info.param.name; });

TEST(Thumb, the_tint_depends_on_the_name_alone) {
  // rgba() includes the alpha byte, so a match also means that the tint is fully opaque.
  const QRgb table[] = {0xFF12B76A, 0xFF2E90FA, 0xFFF79009, 0xFF7A5AF8, 0xFFEE46BC, 0xFF0BA5EC, 0xFFF04438, 0xFF15B79E};
  for (const char* n : {"Чай", "Хлеб", "Молоко", "Сыр", "", " "}) {
    const QString name = QString::fromUtf8(n);
    EXPECT_EQ(ProductThumb::tint(name), ProductThumb::tint(QString(name)));
    EXPECT_NE(std::find(std::begin(table), std::end(table), ProductThumb::tint(name).rgba()), std::end(table));
  }
  // Pinned, so a hash seeded per run (the default of qHash) cannot creep in.
  EXPECT_EQ(ProductThumb::tint(QStringLiteral("Чай")).rgba(), 0xFF2E90FAu);
}

// Initials ignore the outer spaces, but the tint is taken from the name as given. With eight
// colours two different strings may share one, so a single difference among the five names is
// enough.
TEST(Thumb, surrounding_spaces_are_part_of_the_name_for_the_tint) {
  int differs = 0;
  for (const char* n : {"Чай", "Хлеб", "Молоко", "Сыр", "Сок"}) {
    const QString name = QString::fromUtf8(n);
    EXPECT_EQ(ProductThumb::initials(name), ProductThumb::initials(QStringLiteral("  ") + name + QStringLiteral(" ")));
    if (ProductThumb::tint(name) != ProductThumb::tint(QStringLiteral("  ") + name + QStringLiteral(" "))) ++differs;
  }
  EXPECT_GT(differs, 0);
}

// The factor is 0.32: 52 px gives 16.64, rounded to 17. Expanded, a 48 px side gives 34, not the
// 15 that the factor would yield.
TEST(Thumb, letters_are_a_third_of_the_side_or_34_px_when_expanded) {
  const QFont row = ProductThumb::lettersFont(52, false);
  EXPECT_EQ(row.pixelSize(), 17);  // 16.64 px on a whole-pixel font
  EXPECT_EQ(row.weight(), QFont::ExtraBold);
  EXPECT_DOUBLE_EQ(row.letterSpacing(), -0.5);
  EXPECT_EQ(ProductThumb::lettersFont(48, true).pixelSize(), 34);
}

// One solid colour, so the pixel at the tile's centre identifies the picture however the 2:1 image
// is scaled or cropped.
QByteArray png(const QColor& color) {
  QImage img(40, 20, QImage::Format_ARGB32);
  img.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes;
}

class ThumbTest : public UiTest {
 protected:
  // Photos keeps state between tests, so it is reset here and again in TearDown. The server
  // answers each request with a red picture while tests store blue ones, so the colour tells where
  // a shown picture came from.
  void SetUp() override {
    UiTest::SetUp();
    time_ = std::make_unique<FakeTime>();
    Prefs::set(QStringLiteral("photos"), true);
    Api::setBase(QString::fromStdString(server.base()));
    Photos::resetForTests();
    server.answerBy([](const ScriptServer::Seen&) {
      return ScriptServer::json(200, R"({"data":")" + png(Qt::red).toBase64().toStdString() + R"("})");
    });
  }
  // The virtual clock goes last, so it is still in place while the base class tears down.
  void TearDown() override {
    Photos::resetForTests();
    UiTest::TearDown();
    time_.reset();
  }
  // Puts a picture where Photos keeps it, then into its memory.
  void remember(const QString& id, const QByteArray& bytes) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("photos"))));
    QFile f(at(QStringLiteral("photos/") + id));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the bytes, so the read below finds the complete file.
    f.close();
    ASSERT_TRUE(runTask(Photos::get(id)).has_value());
  }
  // Deletes the window of the previous call, so a thumb returned earlier must not be used after
  // the next one.
  ProductThumb* showThumb(std::optional<QString> photo) {
    delete window;
    window = nullptr;
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* thumb = new ProductThumb(std::move(photo), QStringLiteral("Чай зелёный"), 52);
    l->addWidget(thumb);
    l->addStretch(1);
    show(page);
    return thumb;
  }
  // Lets the real network answer a download started by virtual time.
  static bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) {
      QEventLoop loop;
      QTimer::singleShot(10, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return done();
  }
  // The tile is 52 px a side, so (26, 26) is its middle.
  static QColor centre(ProductThumb* thumb) { return thumb->grab().toImage().pixelColor(26, 26); }

  FakeTime& time() { return *time_; }
  ScriptServer server;

 private:
  std::unique_ptr<FakeTime> time_;
};

TEST_F(ThumbTest, a_new_photo_id_shows_initials_until_its_picture_arrives) {
  remember(QStringLiteral("aaaa0001"), png(Qt::blue));
  ProductThumb* thumb = showThumb(QStringLiteral("aaaa0001"));
  EXPECT_TRUE(thumb->showsPhoto());
  EXPECT_EQ(centre(thumb), QColor(Qt::blue));

  thumb->setPhoto(QStringLiteral("bbbb0002"));
  EXPECT_FALSE(thumb->showsPhoto());
  // The old picture must go at once; keeping it until the new one loads would show the wrong
  // product's photo.
  EXPECT_NE(centre(thumb), QColor(Qt::blue));
  time().advance(1500ms);
  ASSERT_TRUE(waitFor([&] { return thumb->showsPhoto(); }));
  EXPECT_EQ(centre(thumb), QColor(Qt::red));
}

TEST_F(ThumbTest, a_load_overtaken_by_another_id_is_dropped) {
  ProductThumb* thumb = showThumb(QStringLiteral("cccc0003"));
  thumb->setPhoto(std::nullopt);
  time().advance(1500ms);
  // Waits for the abandoned download to reach the cache; without this the final check could pass
  // merely because nothing had arrived yet.
  ASSERT_TRUE(waitFor([&] { return Photos::cached(QStringLiteral("cccc0003")).has_value(); }));
  drainEvents();
  EXPECT_FALSE(thumb->showsPhoto());
}

TEST_F(ThumbTest, with_photos_off_only_pictures_in_memory_show) {
  remember(QStringLiteral("dddd0004"), png(Qt::blue));
  remember(QStringLiteral("eeee0005"), png(Qt::blue));
  // The reset empties the memory but leaves the files, so only dddd0004, loaded again below, is in
  // memory when photos are switched off.
  Photos::resetForTests();  // eeee0005 is now on disk only
  remember(QStringLiteral("dddd0004"), png(Qt::blue));
  Prefs::set(QStringLiteral("photos"), false);

  EXPECT_TRUE(showThumb(QStringLiteral("dddd0004"))->showsPhoto());
  ProductThumb* other = showThumb(QStringLiteral("eeee0005"));
  time().advance(1500ms);
  drainEvents();
  EXPECT_FALSE(other->showsPhoto());
  // Covers the whole test: the remembered pictures were read from disk, and the tile without one
  // in memory asked for nothing.
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(ThumbTest, bytes_that_are_no_picture_leave_the_initials) {
  remember(QStringLiteral("ffff0006"), QByteArray("not a picture"));
  ProductThumb* thumb = showThumb(QStringLiteral("ffff0006"));
  EXPECT_FALSE(thumb->showsPhoto());
  EXPECT_EQ(ProductThumb::cachedImage(QStringLiteral("ffff0006")), nullptr);
  // The tile is drawn in the name's tint.
  const QColor tint = ProductThumb::tint(QStringLiteral("Чай зелёный"));
  // Near the left edge at half height, away from the letters in the middle.
  const QColor corner = thumb->grab().toImage().pixelColor(6, 26);
  const double apart = std::abs(corner.hueF() - tint.hueF());
  // For hues 0.99 and 0.01 the plain difference is 0.98, and the smaller of 0.98 and 0.02 is the
  // real distance.
  EXPECT_LT(std::min(apart, 1 - apart), 0.05);  // hues go round: 0.99 is next to 0.01
}

TEST_F(ThumbTest, a_decoded_picture_is_reused) {
  remember(QStringLiteral("abab0007"), png(Qt::blue));
  const QImage* first = ProductThumb::cachedImage(QStringLiteral("abab0007"));
  ASSERT_NE(first, nullptr);
  // Comparing addresses shows that the second call returned the stored image and did not decode
  // again.
  EXPECT_EQ(ProductThumb::cachedImage(QStringLiteral("abab0007")), first);
  EXPECT_EQ(ProductThumb::cachedImage(std::nullopt), nullptr);
}

// Three requests for one id must share a single download. The owner that asked twice is called
// once, and the one destroyed before virtual time moves is not called.
TEST_F(ThumbTest, fetch_calls_back_only_for_a_live_owner) {
  auto keep = std::make_unique<QObject>();
  auto gone = std::make_unique<QObject>();
  int kept = 0, lost = 0;
  ProductThumb::fetch(QStringLiteral("acac0008"), keep.get(), [&] { ++kept; });
  ProductThumb::fetch(QStringLiteral("acac0008"), keep.get(), [&] { ++kept; });  // a repaint asking again
  ProductThumb::fetch(QStringLiteral("acac0008"), gone.get(), [&] { ++lost; });
  gone.reset();
  time().advance(1500ms);
  ASSERT_TRUE(waitFor([&] { return kept > 0; }));
  // Gives a second or misdirected callback the chance to run before the counts are checked.
  drainEvents();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(server.seen().size(), 1u);
}

}  // namespace
