#pragma once
// Tells a barcode scanner from a person, and keeps a scan from acting where
// it was not aimed. A scanner is a keyboard that types its code and Enter
// faster than anyone types; a wireless one may pause once or twice inside a
// code, and a loop held up by other work splits a code the same way. Where a
// scan must not act (a dialog on top, a PIN page), the printable keys typed
// there are held back until it is known whether they belong to a scan: a
// person's keys go on as typed a moment later, in their order; a scan's keys
// are dropped with the key that ends it and the keys the scanner sends after
// that, and the dialog or page decides what the scan does (Dialog::onScan).
// In a field that takes codes a scan takes the place of what the field held.
//
// The rule reads the keys' own times, not the clock: a busy machine delivers
// keys late. Depending on the platform a key's time is when it was typed (X11
// stamps it in the server) or when the loop handled it (Qt on Windows stamps
// it as it takes the message from the queue), so keys that waited behind a
// held-up loop may carry one and the same time, and the pause before them may
// be the loop's and not the scanner's. The guard notices when the loop was
// held up (its own timer came late) and the rule then does not let such a
// pause end a scan.

#include "core/base/async.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Dialog;
class QKeyEvent;
class QLineEdit;
class QWidget;
class QWindow;

namespace kit {

// Keys of a scan follow each other at most this far apart, but for a few
// pauses; a person's quickest run of keys, on a numeric pad too, is slower.
inline constexpr async::ms kScanGap{40};
// The longest pause a scanner makes inside a code (a wireless one waits for
// its radio); a longer one ends what came before.
inline constexpr async::ms kScanPause{130};
// How many such pauses a scan may have: it is still mostly faster than anyone types.
inline constexpr int kScanPauses = 2;
// The fewest characters a scan has: the shortest codes on goods.
inline constexpr int kScanMinLength = 6;

// Marks a field that takes scanned codes as typed text (a barcode, a promo
// code or a search field): scans reach it as they come, in a dialog too, and
// a whole scan takes the place of what the field held.
void takeScans(QWidget* field);
bool takesScans(const QWidget* w);

// Marks a page that takes no scan, as a dialog takes none (a PIN page):
// while `when` says so (always, when empty), keys typed on it are held back
// until they are known to be a person's, and a scan there types nothing and
// calls `refuse`, which says so.
void refuseScans(QWidget* page, std::function<void()> refuse, std::function<bool()> when = {});

// What a dialog or page says for a moment when it did not take a scan.
QString scanRefusedText();

}  // namespace kit

// The timing rule alone, fed with the keys and their times. A run of
// printable keys is a scan when the key that ends it (Enter or Tab) comes
// after at least kScanMinLength characters that follow each other within
// kScanGap, but for at most kScanPauses pauses of up to kScanPause. Keys are
// numbered in the order they come, so that the guard can tell which of the
// keys it holds may still belong to a scan.
class ScanBurst {
 public:
  // A printable key typed at t (ms). late: the loop was held up before the
  // key came, so the pause before it may be the loop's and ends nothing.
  // Returns the key's number.
  quint64 key(const QString& text, quint64 t, bool late = false);
  // The first key that may still belong to a scan: every key before it was
  // typed by hand. The number of the next key when none may.
  quint64 first() const { return first_; }
  // Whether a scan may begin at key n: it began a run or came after a pause.
  bool opens(quint64 n) const;
  // A key that ends a code (Enter, Tab) typed at t: the scan's code when the
  // keys before it make one (scanFirst() is then the number of its first
  // key). The run ends either way.
  std::optional<QString> end(quint64 t, bool late = false);
  quint64 scanFirst() const { return scanFirst_; }
  // After a scan: whether another key that ends a code, typed at t, is one
  // of the keys the scanner sends after its Enter (a line feed, a second
  // Enter, a Tab). They belong to the scan.
  bool trailing(quint64 t, bool late = false);
  // No key came for a scanner's longest pause, or a key of another kind
  // came: what was typed so far was typed by hand, and a scan is over.
  void reset();

 private:
  enum class Gap { Quick, Pause, Break };
  Gap gapTo(quint64 t, bool late) const;
  void pausedBefore(quint64 n);
  void restart();

  QString run_;                // the text of the run's keys
  std::vector<qsizetype> at_;  // where each key of the run starts in run_
  quint64 base_ = 0;           // the number of the run's first key
  quint64 next_ = 0;           // the number the next key gets
  quint64 first_ = 0;
  // The keys after a pause from first_ on, oldest first.
  std::array<quint64, kit::kScanPauses> pauses_{};
  int pauseCount_ = 0;
  quint64 last_ = 0;  // the time of the last key
  bool trailing_ = false;
  quint64 scanFirst_ = 0;
};

class ScanGuard : public QObject {
 public:
  // Puts the application's one guard in place (once); every dialog asks.
  static void watch();
  static ScanGuard* instance();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend void kit::refuseScans(QWidget*, std::function<void()>, std::function<bool()>);

  // Where the keyboard is: a dialog on top, a page that refuses scans, or
  // neither (who is null).
  struct Area {
    QObject* who = nullptr;
    Dialog* dialog = nullptr;
    std::function<void()> refuse;
  };
  struct Refusal {
    QPointer<QWidget> page;
    std::function<void()> refuse;
    std::function<bool()> when;
  };
  struct Held {
    QPointer<QWidget> target;
    std::unique_ptr<QKeyEvent> event;
    quint64 key;  // the number of a printable key, else none
  };
  // What a field held before a key that may begin a scan was typed into it.
  struct Before {
    quint64 key;
    QPointer<QLineEdit> field;
    QString text;
  };

  explicit ScanGuard(QObject* parent);
  Area areaOf(QWidget* target) const;
  bool press(QWindow* window, QKeyEvent* e);
  bool release(QWindow* window, QKeyEvent* e);
  void hold(QWidget* target, QKeyEvent* e, quint64 key);
  // Notes where a key went: the area it was typed in, and what a field held before it.
  void follow(const Area& area, quint64 key, QWidget* target);
  // The scan ended by a key typed into target; true when that key is taken here.
  bool scanned(QWindow* window, QWidget* target, const Area& area, const QString& code, quint64 t);
  // Sends the held keys typed before key n on to the widgets they were typed into.
  void letThrough(quint64 n);
  // Sends every held key on: they were typed by hand.
  void settle();
  // Forgets the held keys; their releases, still to come, are dropped too.
  void drop();
  // Starts the wait for the next key; it ends the run when none comes.
  void watchLoop();
  // Whether the loop was held up since the last key: keys may have waited.
  bool heldUp();
  void quiet();
  // Types the code and Enter into whatever has the keyboard of the window
  // once the dialog has gone (after the work its closing started).
  static void handOn(QPointer<QWindow> window, QString code, quint64 t);

  ScanBurst burst_;
  std::vector<Held> held_;
  std::vector<int> dropRelease_;  // keys whose release is still to be dropped
  std::vector<Refusal> refusals_;
  std::vector<Before> before_;
  QPointer<QObject> area_;   // where the last printable key was typed
  quint64 areaFrom_ = 0;     // the number of the first key typed there
  async::Timer timer_;       // no next key by then: the run is over
  qint64 dueMs_ = 0;
  bool stalled_ = false;     // the timer came late and waits a little more
  int catchUps_ = 0;
};
