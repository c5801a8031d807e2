#pragma once
// The left panel of the sign-in screen: the accent gradient with the
// application icon, the brand word, the intro phrase and the version, and the
// season's festive symbols behind them.

#include "core/look/season.h"

#include <QWidget>
#include <optional>
#include <vector>

class FestiveLayer;
class Label;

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
  void showEvent(QShowEvent*) override;

 private:
  // The words and symbols take the colour that reads on the gradient of the
  // palette shown now: it is known only once the panel stands in its window.
  void recolour();
  FestiveLayer* festive_ = nullptr;
  Label* word_ = nullptr;
  std::vector<Label*> lines_;
  Label* version_ = nullptr;
  bool palHooked_ = false;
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
