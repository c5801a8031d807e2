#pragma once
// The left panel of the sign-in screen: the accent gradient with the
// application icon, the brand word, the intro phrase and the version, and the
// season's festive symbols behind them.

#include "core/look/season.h"

#include <QWidget>
#include <optional>

class FestiveLayer;

class BrandPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kVersion = "1.1.2";

  // phrase: the two (or more) lines of the intro text.
  BrandPanel(const QString& phrase, std::optional<Season> season, QWidget* parent = nullptr);

  FestiveLayer* festive() const { return festive_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  FestiveLayer* festive_ = nullptr;
};

// The application icon ("assets/icon.png") with rounded corners; the house
// tile is drawn when the asset is missing.
class AppIconImage : public QWidget {
  Q_OBJECT

 public:
  AppIconImage(double size, double radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double radius_;
};
