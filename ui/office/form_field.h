#pragma once
// The labelled text field of the back-office forms: a caption above a field
// that may carry a fixed suffix (a currency, a unit) inside its right edge.

#include <QLineEdit>
#include <QString>
#include <QWidget>

class Label;

// The content of a Box whose text fields stand out of it in any palette: on
// a tinted box (onTint) the fields take the card's colour, on a card box the
// tint. The box and the fields follow the palette of the window they stand in.
class FieldPanel : public QWidget {
 public:
  explicit FieldPanel(bool onTint, QWidget* parent = nullptr) : QWidget(parent), onTint_(onTint) {}

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void restyle();
  bool onTint_;
  QString applied_;
  bool palHooked_ = false;
};

class FormField : public QWidget {
  Q_OBJECT

 public:
  enum class Accept { Any, Number, Digits };

  FormField(const QString& caption, const QString& text, Accept accept = Accept::Any, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setSuffix(const QString& suffix);
  void setHint(const QString& hint) { edit_->setPlaceholderText(hint); }
  void setCaption(const QString& caption);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeSuffix();
  Label* caption_;
  QLineEdit* edit_;
  Label* suffix_ = nullptr;
};
