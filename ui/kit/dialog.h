#pragma once
// A modal card over the window: a scrim, a title, a body the caller fills and
// a row of buttons. Esc and a click outside dismiss it unless it says not to.
// The caller keeps its answer in a shared_ptr that the buttons fill, then
// co_awaits Dialog::exec, which returns when the dialog has gone, however it went.

#include "core/base/async.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QVBoxLayout;
class QHBoxLayout;
class Label;
template <typename T>
struct Pending;

class Dialog : public QWidget {
  Q_OBJECT

 public:
  // width: the card's width in logical pixels (narrowed to fit the window).
  Dialog(const QString& title, int width, QWidget* parent = nullptr);
  ~Dialog() override;

  QVBoxLayout* body() const { return body_; }
  QHBoxLayout* buttons() const { return buttons_; }
  QWidget* card() const { return card_; }
  void setTitle(const QString& title);
  void setCardWidth(int width);
  // Caps the card's height (0: as tall as its content, within the window).
  void setMaxCardHeight(int height) { maxHeight_ = height; relayout(); }
  // Whether Esc and a click outside close the dialog (through onDismiss).
  void setDismissible(bool on) { dismissible_ = on; }
  // What Esc and a click outside do; closes the dialog unless replaced.
  std::function<void()> onDismiss;
  // Takes the dialog off the window; it is deleted and exec returns.
  void finish();
  bool finished() const { return finished_; }
  // The widget that gets the keyboard focus when the dialog shows (else the dialog itself).
  void setFocusTarget(QWidget* w) { focusTarget_ = w; }
  // A scan came while the dialog was on top (ScanGuard): its code typed
  // nothing here. Unless replaced, the dialog says so for a moment and
  // answers false. A dialog that a scan ends closes itself and answers true:
  // the scan then goes on to whatever has the keyboard once it has gone.
  std::function<bool()> onScan;
  // Says for a moment, above the buttons, that a scan was not taken here.
  void refuseScan();

  // Shows d over the window of context and waits until it has gone. Without a
  // window of ours the dialog is deleted at once.
  static QCoro::Task<void> exec(QWidget* context, Dialog* d);
  // The topmost dialog over the window of context, or null.
  static Dialog* top(QWidget* context);

  void relayout();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool event(QEvent*) override;
  // Tab and Shift+Tab go round the dialog's own controls.
  bool focusNextPrevChild(bool next) override;

 private:
  QWidget* card_;
  Label* title_;
  QVBoxLayout* body_;
  QHBoxLayout* buttons_;
  int width_;
  int maxHeight_ = 0;
  bool dismissible_ = true;
  bool finished_ = false;
  QPointer<QWidget> focusTarget_;
  Label* scanNotice_;
  async::Timer scanNoticeTimer_;
  std::shared_ptr<Pending<bool>> gone_;
};
