#pragma once
// The small square picture of a product: its photo when one is at hand,
// otherwise the initials of its name on a tint chosen from the name.

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class ProductThumb : public QWidget {
  Q_OBJECT

 public:
  ProductThumb(std::optional<QString> photo, QString name, double size, double radius = 12, bool expand = false,
               QWidget* parent = nullptr);

  // Loads again when the id differs from the one before.
  void setPhoto(std::optional<QString> photo);
  // Redraws the initials and tint without loading.
  void setName(QString name);

  // Drawing shared with list delegates: the image when given and not null,
  // else the initials tile, in r with corners of radius 12.
  static void paint(QPainter& p, const QRectF& r, const QString& name, const QImage* image, bool expand, bool dark);
  static QString initials(const QString& name);
  static QColor tint(const QString& name);
  // The decoded picture of a photo already in memory, or null.
  static const QImage* cachedImage(const std::optional<QString>& photo);
  // Asks Photos for the picture; onArrived runs when it came and owner still lives.
  static void fetch(const QString& photo, QObject* owner, std::function<void()> onArrived);
  // The extra-bold face of the initials: 0.32 of the side, or 34 px when expanded.
  static QFont lettersFont(double size, bool expand);

  // Whether the photo, not the initials, is drawn now.
  bool showsPhoto() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  // Takes the photo from memory at once, else asks Photos and shows it when it comes.
  void load();

  std::optional<QString> photo_;
  QString name_;
  double size_;
  bool expand_;
  // The id whose picture is at hand; none while the initials stand in.
  std::optional<QString> shown_;
  bool loadedOnce_ = false;
};
