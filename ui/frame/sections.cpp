#include "ui/frame/sections.h"

#include "core/base/i18n.h"
#include "ui/kit/parts.h"
#include "ui/manage/bonus_screen.h"
#include "ui/manage/shift_screen.h"
#include "ui/office/products_screen.h"
#include "ui/manage/settings_screen.h"
#include "ui/sale/sale_screen.h"

namespace {
QWidget* emptyPage(char32_t icon, const char* label) { return new Empty(icon, i18n::t(QString::fromUtf8(label))); }
}  // namespace

namespace pages {
QWidget* sale() { return new SaleScreen; }
QWidget* orders() { return emptyPage(st::icon::kOrders, "Заказы"); }
QWidget* products() { return new ProductsScreen; }
QWidget* clients() { return emptyPage(st::icon::kClients, "Клиенты"); }
QWidget* bonuses() { return new BonusesScreen; }
QWidget* shift() { return new ShiftScreen; }
QWidget* reports() { return emptyPage(st::icon::kReports, "Отчёты"); }
QWidget* settings() { return new SettingsScreen; }
}  // namespace pages
