#pragma once
// Tells a barcode scanner from a person while a dialog is on top. A scanner
// is a keyboard that types its code and Enter faster than anyone types; in a
// dialog such a burst must become neither an amount nor a quantity nor a
// confirmation, since it was meant for the screen under the dialog. So the
// printable keys typed into a dialog are held back until it is known
// whether they are a burst: a person's keys go on as typed a moment later,
// in their order; a burst that Enter ends is dropped, Enter with it, and the
// dialog decides what the scan does (Dialog::onScan). The rule reads the
// keys' own times, not the clock: a busy machine delivers keys late, but
// their times stay as they were typed.

#include "core/base/async.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;
class QWindow;

namespace kit {

// Keys of one scan follow each other at most this far apart; a person's
// quickest run of keys, on a numeric pad too, is several times slower.
inline constexpr async::ms kScanGap{40};
// The fewest characters a scan has: the shortest codes on goods.
inline constexpr int kScanMinLength = 6;

// Marks a field that takes scanned codes as typed text (a barcode or a
// promo code field): scans reach it as they come, in a dialog too.
void takeScans(QWidget* field);
bool takesScans(const QWidget* w);

}  // namespace kit

// The timing rule alone, fed with the times of the keys.
class ScanBurst {
 public:
  // A printable key typed at t (ms): true when it goes on the run of keys
  // before it, false when it starts a new run.
  bool key(const QString& text, quint64 t);
  // Enter typed at t: the code when it ends a scan, else none. The run ends.
  std::optional<QString> enter(quint64 t);
  void reset();

 private:
  bool follows(quint64 t) const;

  QString run_;
  quint64 last_ = 0;
};

class ScanGuard : public QObject {
 public:
  // Puts the application's one guard in place (once); every dialog asks.
  static void watch();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ScanGuard(QObject* parent);
  bool press(QWindow* window, QKeyEvent* e);
  bool release(QWindow* window, QKeyEvent* e);
  void hold(QWidget* target, QKeyEvent* e);
  // Sends the keys held so far on to the widgets they were typed into.
  void flush();
  // Forgets the held keys; their releases, still to come, are dropped too.
  void drop();
  // Types the code and Enter into whatever has the keyboard of the window
  // once the dialog has gone (after the work its closing started).
  static void handOn(QPointer<QWindow> window, QString code, quint64 t);

  struct Held {
    QPointer<QWidget> target;
    std::unique_ptr<QKeyEvent> event;
  };
  ScanBurst burst_;
  std::vector<Held> held_;
  std::vector<int> dropRelease_;  // keys whose release is still to be dropped
  async::Timer flushTimer_;       // hands the held keys on when no next key comes
};
