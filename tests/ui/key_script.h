#pragma once
// Keys as a keyboard or a scanner types them into the window, each with the
// time it carries, while the test's virtual clock moves with them. A loop
// held up in the middle is played too: the keys typed meanwhile wait and are
// handled one after the other once it is free, carrying either the time they
// were typed (as X11 stamps them) or the time they were handled (as Qt on
// Windows does); the wait that should have ended during the hold-up fires
// late, before or after those keys.

#include <QString>
#include <Qt>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

class FakeTime;
class QWidget;

struct Stroke {
  int key;
  QString text;
  int gapMs;  // after the key before
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  bool repeat = false;
};

struct HeldUp {
  size_t from = 0;  // the first key typed while the loop is busy; every later one is too
  int ms = 0;
  bool lateWaitFirst = false;  // the late wait fires before the waiting keys are handled
  bool handledTimes = false;   // the keys carry the time they were handled
};

struct KeyScript {
  std::vector<Stroke> strokes;
  std::optional<HeldUp> heldUp;

  // The keys of text, gapMs apart, then Enter gapMs after the last.
  static KeyScript typed(const QString& text, int gapMs);
  // As typed, with gaps of their own: gaps[i] before key i (i >= 1), the last
  // entry before Enter; missing entries are gapMs.
  static KeyScript typed(const QString& text, int gapMs, const std::vector<std::pair<size_t, int>>& gaps);
  // The keys of text from the numeric pad, then its Enter, gaps as listed
  // (before each key after the first, then before Enter).
  static KeyScript keypad(const QString& text, const std::vector<int>& gaps);
  KeyScript& then(int key, const QString& text, int gapMs, Qt::KeyboardModifiers mods = Qt::NoModifier);
  // Drops the last stroke (the Enter of typed()).
  KeyScript& withoutEnter();
  KeyScript& holdUp(HeldUp h);
};

// A row of a table of ways to type: its name and its keys.
struct KeysCase {
  const char* name;
  KeyScript keys;
};

inline void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

// Plays the script into the window from the keyboard time t on; time moves
// with it (null: the test runs on the real clock and only the stamps move).
// Returns the time of the last key.
quint64 play(QWidget* window, FakeTime* time, const KeyScript& script, quint64 t);
// The key a character is typed with.
int keyOfChar(QChar c);
