/*
 * Builds lists of key strokes, each with its gap since the one before, and sends them to a
 * widget's window as press and release events. The builders return the script itself, so calls
 * chain from typed or keypad on to the methods that add or drop a stroke or set a hold-up. Playing
 * keeps two times, when a key was typed and how far the loop has got; they part once a hold-up
 * begins.
 */
#include "tests/ui/key_script.h"

#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

int keyOfChar(QChar c) {
  // digitValue also maps digits of other scripts, so an Arabic three gives Key_3.
  if (c.isDigit()) return Qt::Key_0 + c.digitValue();
  if (c == QLatin1Char(',')) return Qt::Key_Comma;
  if (c == QLatin1Char('.')) return Qt::Key_Period;
  // Qt's codes for Latin letters are those of the capitals: 'a' gives 0x41, Key_A.
  return int(c.toUpper().unicode());
}

KeyScript KeyScript::typed(const QString& text, int gapMs) { return typed(text, gapMs, {}); }

KeyScript KeyScript::typed(const QString& text, int gapMs, const std::vector<std::pair<size_t, int>>& gaps) {
  KeyScript s;
  // The first entry for an index wins. For "12", 20 and {{1, 300}}, the gaps are 0, 300 and,
  // before Enter, 20.
  auto gapBefore = [&](size_t i) {
    for (const auto& [at, ms] : gaps)
      if (at == i) return ms;
    return gapMs;
  };
  for (qsizetype i = 0; i < text.size(); ++i)
    s.strokes.push_back(Stroke{keyOfChar(text[i]), QString(text[i]), i == 0 ? 0 : gapBefore(size_t(i))});
  s.strokes.push_back(Stroke{Qt::Key_Return, QStringLiteral("\r"), gapBefore(size_t(text.size()))});
  return s;
}

// gaps needs one entry per character, and at least one: "123" takes two between its keys and a
// third before Enter.
KeyScript KeyScript::keypad(const QString& text, const std::vector<int>& gaps) {
  KeyScript s;
  for (qsizetype i = 0; i < text.size(); ++i)
    s.strokes.push_back(
        Stroke{keyOfChar(text[i]), QString(text[i]), i == 0 ? 0 : gaps[size_t(i - 1)], Qt::KeypadModifier});
  s.strokes.push_back(Stroke{Qt::Key_Enter, QStringLiteral("\r"), gaps.back(), Qt::KeypadModifier});
  return s;
}

KeyScript& KeyScript::then(int key, const QString& text, int gapMs, Qt::KeyboardModifiers mods) {
  strokes.push_back(Stroke{key, text, gapMs, mods});
  return *this;
}

KeyScript& KeyScript::withoutEnter() {
  // Needs at least one stroke in the script.
  strokes.pop_back();
  return *this;
}

KeyScript& KeyScript::holdUp(HeldUp h) {
  heldUp = h;
  return *this;
}

quint64 play(QWidget* window, FakeTime* time, const KeyScript& script, quint64 t) {
  // The clock as the loop sees it, on the keyboard's scale: keys are handled
  // as they are typed unless the loop is held up.
  quint64 clock = t;
  for (size_t i = 0; i < script.strokes.size(); ++i) {
    const Stroke& s = script.strokes[i];
    const bool waiting = script.heldUp && i >= script.heldUp->from;
    t += quint64(s.gapMs);
    if (waiting && i == script.heldUp->from) {
      // Busy from the key before on: what was typed meanwhile waits.
      clock += quint64(script.heldUp->ms);
      if (time) time->holdUp(async::ms(script.heldUp->ms));
      if (time && script.heldUp->lateWaitFirst) time->fireLate();
    } else if (!waiting) {
      if (time) time->advance(async::ms(s.gapMs));
      clock = t;
    }
    const quint64 stamp = waiting && script.heldUp->handledTimes ? clock : t;
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, s.key, s.mods, s.text, s.repeat);
      e.setTimestamp(stamp);
      QApplication::sendEvent(window->windowHandle(), &e);
    }
  }
  if (time && script.heldUp && !script.heldUp->lateWaitFirst) time->fireLate();
  return t;
}
