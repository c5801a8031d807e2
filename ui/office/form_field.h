#pragma once
// The labelled text field of the back-office forms: a caption above a field
// that may carry a fixed suffix (a currency, a unit) inside its right edge.

#include <QLineEdit>
#include <QString>
#include <QWidget>

class Label;

class FormField : public QWidget {
  Q_OBJECT

 public:
  enum class Accept { Any, Number, Digits };

  FormField(const QString& caption, const QString& text, Accept accept = Accept::Any, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setSuffix(const QString& suffix);
  void setHint(const QString& hint) { edit_->setPlaceholderText(hint); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeSuffix();
  QLineEdit* edit_;
  Label* suffix_ = nullptr;
};
