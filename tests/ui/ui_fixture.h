#pragma once
// A fresh home, session and lock for each view test, the fonts of the build,
// an engine for the window channel, and a root of layers to show widgets in.

#include "core/base/json.h"
#include "core/store/records.h"
#include "engine/engine.h"
#include "tests/support/home_test.h"

#include <QPointF>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

class Cart;
class Layers;
class Store;

class UiTest : public HomeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Applies a shop configuration as a bootstrap would (no shop id: no store).
  void configure(Json cfg);
  // A 1366x820 window whose page is the widget; returns the layers.
  Layers* show(QWidget* page);
  // Closes the window, then the shop: a fresh set of carts, the store closed.
  void closeShop();

  TarvellEngineRef engine = nullptr;
  QWidget* window = nullptr;
};

// Sends a key press to the focused widget (or the window) as the keyboard would.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
              bool autoRepeat = false);

// A key given to the window as the keyboard gives it: press and release,
// with the time t (ms) that the keyboard stamps on them.
void windowKey(QWidget* window, quint64 t, int key, const QString& text,
               Qt::KeyboardModifiers mods = Qt::NoModifier);
// The keys of text so given, gapMs apart from t on, then Enter gapMs after
// the last of them; returns the time of the Enter.
quint64 typeIntoWindow(QWidget* window, const QString& text, quint64 t, int gapMs);

// A left-button click as the mouse makes it: press and release at the point
// (the middle of the widget when none is given).
void tap(QWidget* target, std::optional<QPointF> at = std::nullopt);

// A PIN hash in the one form the till checks offline.
QString pinHash(const QString& pin);

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A sale screen's catalogue: products named as given, priced 40, 75, 110...,
// in the given categories by turns; every third counts its stock (the fourth
// is sold out) and the last is sold by weight. Returns them in that order.
std::vector<Rec> seedCatalogue(Store& store, const std::vector<const char*>& names,
                               const std::vector<const char*>& categories);
// The first cart after a fresh start, holding two of one product ("p1")
// at 1245.
std::shared_ptr<Cart> twoOfOne(const QString& name);
// Shows the screens in a language: its texts from the tree's
// assets/i18n.json, or, for a language that file does not hold yet, from
// TARVELL_I18N_DIR/<code>.json when that is set. useRussian goes back.
void useLanguage(const QString& code);
void useRussian();
// The folder the gallery tests save their pictures in, made when missing;
// empty when TARVELL_GALLERY_DIR is not set (the galleries are skipped).
QString galleryDir();
// The current cart after a fresh start: the picked products (two of each,
// 0.45 of one sold by weight), 10% off, and the client.
void seedCart(const std::vector<Rec>& products, std::initializer_list<size_t> picks, const Json& client);
