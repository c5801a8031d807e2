/*
 * Makes the screen of a shell section. Each call returns a new widget with no parent passed, so
 * the caller has to adopt it, as Shell and SectionGate do right after the call; nothing is cached
 * between visits.
 */
#include "ui/frame/sections.h"

#include "core/base/i18n.h"
#include "ui/kit/parts.h"
#include "ui/manage/bonus_screen.h"
#include "ui/manage/shift_screen.h"
#include "ui/office/products_screen.h"
#include "ui/manage/settings_screen.h"
#include "ui/office/clients_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/reports_screen.h"
#include "ui/sale/sale_screen.h"

namespace pages {
QWidget* sale() { return new SaleScreen; }
QWidget* orders() { return new OrdersScreen; }
QWidget* products() { return new ProductsScreen; }
QWidget* clients() { return new ClientsScreen; }
QWidget* bonuses() { return new BonusesScreen; }
QWidget* shift() { return new ShiftScreen; }
QWidget* reports() { return new ReportsScreen; }
QWidget* settings() { return new SettingsScreen; }
}  // namespace pages
