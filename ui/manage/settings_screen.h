#pragma once
// The settings page: every setting of this till on one scrolling page, in
// two columns from 1180 px. Each control stores its setting the moment it is
// changed; the page rebuilds on every notification of the session, the
// settings lock and the window mode, and after its own writes.

#include "core/docs/printer.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class PromoList;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwoColumnsFrom = 1180;
  static constexpr int kMargin = 28;
  static constexpr int kColumnGap = 20;
  // This program's build; a release counts as newer above it.
  static constexpr int kBuild = 14;
  static constexpr const char* kVersion = "1.1.2";

  explicit SettingsScreen(QWidget* parent = nullptr);
  ~SettingsScreen() override;

  // Width of the screen decides the layout, not the window's.
  bool twoColumns() const { return twoColumns_; }
  const std::vector<PrinterInfo>& printers() const { return printers_; }
  bool loading() const { return loading_; }
  QLineEdit* addressField() const { return address_; }
  QLineEdit* phoneField() const { return phone_; }
  QLineEdit* footerField() const { return footer_; }
  // The owner's promo codes, made once and kept across rebuilds: it loads from the server when made.
  PromoList* promoList();

  // Builds the page again after the events now queued (notifications come in groups).
  void scheduleRebuild();
  void rebuild();

  // Accent ids with their display names, in the order of the accent table.
  static std::vector<std::pair<QString, QString>> accentNames();

  QCoro::Task<void> _loadPrinters();
  QCoro::Task<void> _testPrint();
  QCoro::Task<void> _setPin();
  QCoro::Task<void> _removePin();
  QCoro::Task<void> _signOut();
  QCoro::Task<void> _switchShop(QString uuid);
  QCoro::Task<void> _setAutostart(bool on);
  QCoro::Task<void> _install();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  friend QCoro::Task<void> loadPrinters(QPointer<SettingsScreen> screen);
  QLineEdit* textField(const char* name, const char* prefKey, const QString& text);

  QScrollArea* scroll_;
  QWidget* content_ = nullptr;
  QLineEdit* address_;
  QLineEdit* phone_;
  QLineEdit* footer_;
  QPointer<PromoList> promos_;
  std::vector<PrinterInfo> printers_;
  bool loading_ = true;
  bool twoColumns_ = false;
  bool rebuildPending_ = false;
  // Where the page stood when it was last closed, until the page is tall
  // enough to stand there again (or the user scrolls first).
  std::optional<int> restoreTo_;
};
