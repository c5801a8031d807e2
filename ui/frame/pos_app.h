#pragma once
// The root view: follows the session and shows the sign-in page or the shell,
// under one palette scope and one layer stack for dialogs and toasts.

#include "core/look/palette.h"

#include <QPointer>
#include <QWidget>

class Layers;
class PalScope;

class PosApp : public QWidget {
  Q_OBJECT

 public:
  explicit PosApp(QWidget* parent = nullptr);

  // Dark when the preference "mode" is "dark", or "system" and the system looks dark.
  static bool darkMode();
  static Pal palette();
  // True when the session can show the shell: a token and an open store.
  static bool signedIn();

  Layers* layers() const { return layers_; }
  QWidget* home() const;

 private:
  void rebuild();
  PalScope* scope_;
  Layers* layers_;
  int homeKind_ = -1;
  double scale_ = 0;
};
