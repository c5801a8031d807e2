#pragma once
// A round sample of an accent: its gradient in the palette's mode; the chosen
// one fills its square and carries a white check mark. Only the circle is the tap target.

#include "core/look/palette.h"

#include <QWidget>
#include <functional>

class AccentSwatch : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 52;
  static constexpr int kInset = 5;

  AccentSwatch(const AccentTheme& accent, bool selected, const QString& tip, std::function<void()> onTap,
               QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  const QString& accentId() const { return accent_->id; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QRectF circle() const;
  const AccentTheme* accent_;
  bool selected_;
  std::function<void()> onTap_;
};
