#pragma once
// A thin line across its width in the palette's divider colour.

#include <QWidget>

class Divider : public QWidget {
  Q_OBJECT

 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};
