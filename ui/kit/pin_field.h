#pragma once
// A masked field for a PIN: digits only (anything else is dropped as it is
// typed or pasted), a fixed length, "•" for every digit, large and spaced.
// Its hint is drawn in the type of the other fields: in the digits' large
// spaced type a hint like "Новый ПИН — 6 цифр" would not fit the field.

#include <QLineEdit>

class PinField : public QLineEdit {
  Q_OBJECT

 public:
  explicit PinField(int digits, const QString& hint = {}, QWidget* parent = nullptr);

  // What a typed or pasted text becomes: its digits, at most the field's length.
  static QString keepDigits(const QString& text, int digits);

  // What the empty field shows, the font it is drawn in and where.
  const QString& hint() const { return hint_; }
  QFont hintFont() const;
  QRect hintRect() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int digits_;
  QString hint_;
};
