#include "ui/frame/sections.h"

#include "core/base/i18n.h"
#include "ui/kit/parts.h"
#include "ui/office/clients_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/reports_screen.h"
#include "ui/sale/sale_screen.h"

namespace {
QWidget* emptyPage(char32_t icon, const char* label) { return new Empty(icon, i18n::t(QString::fromUtf8(label))); }
}  // namespace

namespace pages {
QWidget* sale() { return new SaleScreen; }
QWidget* orders() { return new OrdersScreen; }
QWidget* products() { return emptyPage(st::icon::kProducts, "Товары"); }
QWidget* clients() { return new ClientsScreen; }
QWidget* bonuses() { return emptyPage(st::icon::kBonuses, "Бонусы"); }
QWidget* shift() { return emptyPage(st::icon::kShift, "Смена"); }
QWidget* reports() { return new ReportsScreen; }
QWidget* settings() { return emptyPage(st::icon::kSettings, "Настройки"); }
}  // namespace pages
