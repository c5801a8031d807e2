/*
 * Gives each view test a known start and the means to act on widgets as a user would. SetUp resets
 * the session, the settings lock, the tab and the page storage, which outlive a single test, and
 * makes an engine; TearDown takes this down again, window first. Input is made of Qt events sent
 * directly: pressKey and tap address widgets, while windowKey and typeIntoWindow go through the
 * native window with chosen times. The rest fills the store and the carts with sample data and
 * switches the language.
 */
#include "tests/ui/ui_fixture.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/cart.h"
#include "core/store/store.h"

#include "core/session/session.h"
#include "core/session/settings_lock.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "ui/kit/layers.h"
#include "ui/frame/language.h"
#include "ui/kit/page_storage.h"
#include "ui/kit/sound.h"
#include "ui/frame/shell.h"
#include "ui/kit/style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

void UiTest::SetUp() {
  HomeTest::SetUp();
  loadPrefs();
  App::I().resetForTests();
  SettingsLock::I().resetForTests();
  Shell::tab().set(0);
  kit::page_storage::clear();
  // Fonts belong to the whole process, so they are loaded for the first test only.
  static bool fonts = false;
  if (!fonts) {
    st::loadFonts(QStringLiteral(TARVELL_TEST_FONTS));
    fonts = true;
  }
  // The braces zero every field, so only the size has to be set.
  TarvellEngineProject project{};
  project.structSize = sizeof project;
  engine = TarvellEngineCreate(&project);
  ASSERT_NE(engine, nullptr);
}

void UiTest::TearDown() {
  // The window goes first and its pending events are drained while the engine and the session
  // still exist, since widgets may use them as they are destroyed. After closeShop the pointer is
  // null and the delete does nothing.
  delete window;
  window = nullptr;
  drainEvents();
  // A test program ends without quitting its loop: a click still being
  // read would hang it as it ends.
  kit::settleSounds();
  TarvellEngineDestroy(engine);
  SettingsLock::I().resetForTests();
  App::I().resetForTests();
  HomeTest::TearDown();
}

void UiTest::closeShop() {
  delete window;
  window = nullptr;
  // Lets deferred deletions finish before the carts are reset and the store is closed, so no
  // widget is left to read them.
  drainEvents();
  Carts::resetForTests();
  if (auto s = App::I().store()) runTask(s->close());
}

void UiTest::configure(Json cfg) { runTask(App::I()._applyBootstrap(std::move(cfg))); }

Layers* UiTest::show(QWidget* page) {
  // The fixture owns the window until closeShop or TearDown deletes it; call closeShop before
  // showing another.
  window = new QWidget;
  window->resize(1366, 820);
  Layers* layers = Layers::root(window);
  layers->setPage(page);
  window->show();
  window->activateWindow();
  drainEvents();
  return layers;
}

void pressKey(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text, bool autoRepeat) {
  // Chosen once for both events: the release goes to the widget that got the press even if the
  // press moved the focus.
  QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : target;
  QKeyEvent down(QEvent::KeyPress, key, mods, text, autoRepeat);
  QApplication::sendEvent(to, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods, text, autoRepeat);
  QApplication::sendEvent(to, &up);
}

void windowKey(QWidget* window, quint64 t, int key, const QString& text, Qt::KeyboardModifiers mods) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent e(type, key, mods, text);
    e.setTimestamp(t);
    // The window must have been shown, as a widget has no native window handle before that.
    QApplication::sendEvent(window->windowHandle(), &e);
  }
}

quint64 typeIntoWindow(QWidget* window, const QString& text, quint64 t, int gapMs) {
  for (QChar c : text) {
    // A digit maps to its own key, 7 to Qt::Key_7. For a Latin letter the upper-case code is the
    // Qt key, so a gives Qt::Key_A.
    windowKey(window, t, c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode()), QString(c));
    t += quint64(gapMs);
  }
  windowKey(window, t, Qt::Key_Return, QStringLiteral("\r"));
  return t;
}

void tap(QWidget* target, std::optional<QPointF> at) {
  // Sent straight to the target with no hit test, so a widget covered by another still receives
  // the click.
  const QPointF p = at.value_or(QRectF(target->rect()).center());
  QMouseEvent press(QEvent::MouseButtonPress, p, target->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  // On release the left button is the cause but no longer held, hence NoButton for the state.
  QMouseEvent release(QEvent::MouseButtonRelease, p, target->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

QString pinHash(const QString& pin) {
  // The rounds and the salt in the prefix must match those passed to the hash, or no PIN would
  // verify.
  return QStringLiteral("p2$1000$salt$") + SettingsLock::pbkdf2Hex(pin, QStringLiteral("salt"), 1000);
}

std::vector<Rec> seedCatalogue(Store& store, const std::vector<const char*>& names,
                               const std::vector<const char*>& categories) {
  std::vector<QString> cats;
  for (const char* c : categories) cats.push_back(records::uuidOf(*store.put(QStringLiteral("categories"), Json{{"name", c}})));
  std::vector<Rec> products;
  for (size_t i = 0; i < names.size(); ++i) {
    // The categories must not be empty, as the index is taken modulo their number. With two of
    // them, products 0, 2 and 4 share the first.
    Json p{{"name", names[i]}, {"price", 40 + 35 * int(i)}, {"categoryId", cats[i % cats.size()]}};
    if (i % 3 == 0) p["stock"] = i == 3 ? 0 : 12;
    if (i + 1 == names.size()) p["unit"] = "кг";
    products.push_back(store.put(QStringLiteral("products"), p));
  }
  return products;
}

void seedCart(const std::vector<Rec>& products, std::initializer_list<size_t> picks, const Json& client) {
  Carts::resetForTests();
  Cart& cart = Carts::cur();
  for (size_t i : picks) {
    // The unit alone decides: a product in кг gets 0.45 and a fractional line, the others 2.
    const bool weighed = textOf(member(*products[i], "unit")) == QStringLiteral("кг");
    CartLine l;
    l.productId = records::uuidOf(*products[i]);
    l.name = textOf(member(*products[i], "name"));
    l.price = util::toD(member(*products[i], "price"));
    l.qty = weighed ? 0.45 : 2;
    l.fractional = weighed;
    cart.lines.push_back(l);
  }
  cart.setPercent(10);
  cart.client = client;
}

std::shared_ptr<Cart> twoOfOne(const QString& name) {
  Carts::resetForTests();
  Carts::CartPtr cart = Carts::list().front();
  CartLine line;
  line.productId = QStringLiteral("p1");
  line.name = name;
  line.price = 1245;
  line.qty = 2;
  cart->lines = {line};
  // The caller gets the same cart that Carts holds, so changes made through it are seen on the
  // screen.
  return cart;
}

QString galleryDir() {
  const QString dir = qEnvironmentVariable("TARVELL_GALLERY_DIR");
  if (!dir.isEmpty()) QDir().mkpath(dir);
  return dir;
}

namespace {

QJsonObject readObject(const QString& path) {
  QFile f(path);
  // A missing file gives an empty object, as does text that is not a JSON object, so callers only
  // test for emptiness.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

void useLanguage(const QString& code) {
  QJsonObject entries = readObject(QStringLiteral(TARVELL_TEST_ASSETS "/assets/i18n.json")).value(code).toObject();
  const QString dir = qEnvironmentVariable("TARVELL_I18N_DIR");
  if (entries.isEmpty() && !dir.isEmpty()) entries = readObject(dir + QLatin1Char('/') + code + QStringLiteral(".json"));
  QHash<QString, QString> texts;
  for (auto it = entries.begin(); it != entries.end(); ++it) texts.insert(it.key(), it.value().toString());
  I18n::setDictionary({{code, texts}});
  I18n::setLang(code);
  // Comes last, once both the dictionary and the language are in place.
  language::apply();
}

void useRussian() {
  // The texts in the code are Russian and serve as the keys, so Russian needs no dictionary.
  I18n::setDictionary({});
  I18n::setLang(QStringLiteral("ru"));
  language::apply();
}
