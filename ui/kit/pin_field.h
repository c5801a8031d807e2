#pragma once
// A masked field for a PIN: digits only (anything else is dropped as it is
// typed or pasted), a fixed length, "•" for every digit, large and spaced.

#include <QLineEdit>

class PinField : public QLineEdit {
  Q_OBJECT

 public:
  explicit PinField(int digits, const QString& placeholder = {}, QWidget* parent = nullptr);

  // What a typed or pasted text becomes: its digits, at most the field's length.
  static QString keepDigits(const QString& text, int digits);

 private:
  int digits_;
};
