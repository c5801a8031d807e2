#pragma once
// The main frame of a signed-in till: the top bar, the section rail with the
// sync indicator, and the page of the selected section.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class KeyHook;
class QKeyEvent;
class QVBoxLayout;

// The selected section, for the whole run (it survives sign-outs).
class Store;

class ShellTab : public QObject {
  Q_OBJECT

 public:
  int value() const { return value_; }
  // Setting the current value notifies nobody.
  void set(int v);

 signals:
  void changed();

 private:
  int value_ = 0;
};

struct Section {
  char32_t icon;   // outline glyph; also what identifies the section
  QString label;
  std::function<QWidget*()> screen;
};

class Shell : public QWidget {
  Q_OBJECT

 public:
  explicit Shell(QWidget* parent = nullptr);

  static ShellTab& tab();
  // The sections the session may see, in rail order.
  static std::vector<Section> sections();

  int sectionCount() const { return sectionCount_; }
  std::optional<char32_t> shownIcon() const { return shownIcon_; }
  QWidget* page() const { return page_; }
  // The Ctrl+digit rule: true when the key selected a section.
  bool _keys(QKeyEvent* e);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void scheduleBuild();
  void build();
  // Tells the user once per opening of a shop file when it turns out
  // damaged, or when its check keeps failing. Only once the shell stands in
  // the window: a file found damaged as it opened is known before then.
  void warnIfDamaged();
  void select();
  bool buildPending_ = false;
  bool updateBadge_ = false;
  QWidget* rail_ = nullptr;
  QVBoxLayout* railItems_ = nullptr;
  // What the rail items on screen show; the same rail only moves its selection.
  QStringList railKey_;
  QWidget* pageArea_ = nullptr;
  QPointer<QWidget> page_;
  std::vector<Section> list_;
  std::weak_ptr<const Store> warned_;
  std::weak_ptr<const Store> heldTold_;
  int sectionCount_ = 7;
  std::vector<char32_t> lastIcons_;
  std::optional<char32_t> shownIcon_;
  KeyHook* keys_ = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TopBar : public QWidget {
  Q_OBJECT

 public:
  explicit TopBar(QWidget* parent = nullptr);

 private:
  void refresh();
  class Button* who_;
  class WindowButtons* buttons_;
};

class SyncDot : public QWidget {
  Q_OBJECT

 public:
  explicit SyncDot(QWidget* parent = nullptr);
  QString tip() const { return tip_; }
  qint64 pendingShown() const { return pending_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void refresh();
  char32_t icon_ = 0;
  QColor color_;
  QString tip_;
  qint64 pending_ = 0;
};
