#pragma once
// The route stack of the window: the page at the bottom and dialogs over it.
// A widget is "on top" when it belongs to the topmost layer; keyboard handlers
// of covered screens stand aside while a dialog is open, and the keyboard
// focus never rests under the top layer (it goes back to that layer). When a
// layer goes, the keyboard goes back to the widget that had it before the
// layer came, so a field that takes scans keeps taking them.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class PalScope;

class Layers : public QWidget {
  Q_OBJECT

 public:
  explicit Layers(QWidget* parent = nullptr);
  // The root of a window of ours: fills host with a palette scope holding a
  // Layers, and returns the Layers (scope, when asked, gets the scope).
  static Layers* root(QWidget* host, PalScope** scope = nullptr);

  void setPage(QWidget* page);
  QWidget* page() const { return page_; }
  // Adds a layer over everything; it covers the whole window and is deleted when popped.
  void push(QWidget* layer);
  // Takes the layer off; when it was on top, the keyboard goes back to the
  // widget that had it when the layer came, if that still lives and shows,
  // else to the layer now on top.
  void pop(QWidget* layer);
  QWidget* top() const;
  int depth() const { return static_cast<int>(stack_.size()); }

  // The Layers that w lives in; null when w is not in a window of ours.
  static Layers* of(const QWidget* w);
  // True when w belongs to the topmost layer of its window.
  static bool isOnTop(const QWidget* w);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void keepFocusOnTop(QWidget* old, QWidget* now);
  // A widget of the page or of a covered layer.
  bool covered(const QWidget* w) const;

  struct Layer {
    QPointer<QWidget> widget;
    QPointer<QWidget> focusBefore;  // what had the keyboard when the layer came
  };
  void giveFocusBack(QWidget* before);

  QPointer<QWidget> page_;
  std::vector<Layer> stack_;
};

// A widget floating over the layers (a toast) that places itself when the window resizes.
class Floating : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void place() = 0;
};

// An application-wide keyboard handler: sees every key event of the
// application before the focused widget. Answer true to swallow the event.
class KeyHook : public QObject {
 public:
  using Fn = std::function<bool(QKeyEvent*)>;
  KeyHook(QObject* owner, Fn fn);
  ~KeyHook() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Fn fn_;
};
