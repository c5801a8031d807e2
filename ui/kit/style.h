#pragma once
// The one place for the look of the till: fonts, glyphs, fixed colours and
// the painting helpers the view kit shares. Screens never pick colours or
// font sizes of their own; they take them from here and from the palette.

#include "core/look/palette.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace st {

inline constexpr const char* kUiFamily = "TarvellRoboto";
inline constexpr const char* kIconFamily = "TarvellPhosphor";
inline constexpr const char* kIconFillFamily = "TarvellPhosphorFill";
// Roboto has no Arabic, Devanagari or Thai letters: these faces stand in for
// them, in this order, on every system (the build ships them beside Roboto).
inline constexpr const char* kScriptFamilies[] = {"Noto Sans Arabic UI", "Noto Sans Devanagari UI",
                                                  "Noto Sans Thai UI"};

// Colours that do not follow the palette.
inline constexpr QRgb kSuccess = 0xFF12B76A;
inline constexpr QRgb kDanger = 0xFFF04438;
inline constexpr QRgb kAmber = 0xFFF79009;
inline constexpr QRgb kToastOk = 0xFF6CE9A6;
inline constexpr QRgb kToastError = 0xFFFDA29B;
inline constexpr QRgb kInk = 0xFF111827;

// Icons by code point.
namespace icon {
inline constexpr char32_t kSale = 0xED80, kOrders = 0xE3EC, kProducts = 0xE390, kClients = 0xE4D6, kBonuses = 0xE276,
                          kShift = 0xE19A, kReports = 0xE150, kSettings = 0xE270;
inline constexpr char32_t kSyncing = 0xE094, kOffline = 0xE1B6, kError = 0xEA98, kAllSent = 0xE1B0, kWaiting = 0xE1AE;
inline constexpr char32_t kSwitchUser = 0xE756, kMinimize = 0xE32A, kMaximize = 0xE1D0, kClose = 0xE4F6;
inline constexpr char32_t kLock = 0xE308, kErase = 0xE0AE, kToastOk = 0xE184, kToastError = 0xE4E2;
inline constexpr char32_t kSearch = 0xE30C, kUser = 0xE4C2, kPlus = 0xE3D4, kChecked = 0xE184;
// Sale dialogs: removing a line, a promo code.
inline constexpr char32_t kBin = 0xE4A6, kCoupon = 0xE490;
inline constexpr char32_t kCash = 0xE588, kCard = 0xE1D2, kOnline = 0xE3E6, kDebt = 0xE34E, kTerminal = 0xED42,
                          kCheck = 0xE182, kDone = 0xEBA6, kPrinter = 0xE3DC, kSms = 0xE17A, kNext = 0xE06C;
// Sale screen.
inline constexpr char32_t kClearText = 0xE4F8, kPerson = 0xE4C2, kArrowEnd = 0xE13A, kArrowStart = 0xE138, kGift = 0xE276,
                          kDiscount = 0xE60A, kPayment = 0xE1D2, kMinus = 0xE32A, kNewReceipt = 0xE236;
}  // namespace icon

// Loads the UI and icon fonts from a folder and maps our family names onto them.
void loadFonts(const QString& folder);

// Text sizes follow the user's text scale (0.85 .. 1.4); icons do not.
void setTextScale(double scale);
double textScale();

// Our UI family, then the faces that stand in for the scripts it lacks.
QStringList uiFamilies();
QFont font(double px, int weight = 400);
QFont iconFont(double px, bool fill = false);
QString glyph(char32_t codePoint);

// Paints one icon centred in rect.
void drawIcon(QPainter& p, const QRectF& rect, char32_t codePoint, double px, const QColor& color, bool fill = false);

// Fills a rounded rectangle with a colour, smoothed. A shape of a size and
// colour met before is copied from a picture painted once: the raster
// engine hands each smoothed fill of more than a few dozen lines to other
// threads and waits for them, which cost a grid of cells more than its
// painting.
void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& color);

inline QColor c(QRgb rgba) { return QColor::fromRgba(rgba); }

}  // namespace st
