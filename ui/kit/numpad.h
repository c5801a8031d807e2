#pragma once
// The on-screen number keypad. It keeps no number: every key goes to onKey
// and the caller edits its own text (as a rule with kit::applyKey).

#include <QWidget>
#include <functional>

class KeyHook;
class QKeyEvent;

// One key face of a keypad: "0".."9", "00", "." (shown ",") or "<" (erase glyph).
class PadKey : public QWidget {
  Q_OBJECT

 public:
  PadKey(QString key, std::function<void(const QString&)> onKey, double px, int weight, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QString key_;
  std::function<void(const QString&)> onKey_;
  double px_;
  int weight_;
  bool down_ = false;
};

class Numpad : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    std::function<void(const QString&)> onKey;
    std::function<void()> onEnter;  // keyboard Enter, when given
    std::function<void()> onTab;    // keyboard Tab, when given
    bool allowDecimal = true;       // "." key (shown ","); else "00"
    double keyHeight = 64;
    bool hardware = false;          // take the physical keyboard while shown
    bool expand = false;            // rows share the height given
  };

  explicit Numpad(Options options, QWidget* parent = nullptr);

  // The keyboard rule: true when the event was taken.
  bool handleKey(QKeyEvent* e);

 protected:
  void showEvent(QShowEvent*) override;

 private:
  Options o_;
  KeyHook* hook_ = nullptr;
};
