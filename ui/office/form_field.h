#pragma once
// The labelled text field of the back-office forms: a caption above a field
// that may carry a fixed suffix (a currency, a unit) inside its right edge;
// and the row that sets such fields side by side within the form's width.

#include <QLayout>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <vector>

class Label;

// The content of a Box whose text fields stand out of it in any palette: on
// a tinted box (onTint) the fields take the card's colour, on a card box the
// tint. The box takes its colour when the panel is first shown.
class FieldPanel : public QWidget {
 public:
  explicit FieldPanel(bool onTint, QWidget* parent = nullptr) : QWidget(parent), onTint_(onTint) {}

 protected:
  void showEvent(QShowEvent*) override;

 private:
  bool onTint_;
  QString applied_;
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
  // The narrowest the field reads well at: its caption whole, and room for a
  // few characters beside the suffix. The field itself may go narrower.
  int readableWidth() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeSuffix();
  Label* caption_;
  QLineEdit* edit_;
  Label* suffix_ = nullptr;
};

// Fields side by side, sharing the width by their stretch factors. When they
// no longer fit at their readable widths the row goes on below, so a form
// never grows wider than its view. A field wider than the whole row on its
// own is narrowed to it.
class FieldRow : public QLayout {
 public:
  explicit FieldRow(int spacing, QWidget* parent = nullptr);
  ~FieldRow() override;

  // stretch 0 keeps the widget at its own width (a button beside a field).
  void addField(QWidget* w, int stretch = 1);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    QLayoutItem* item;
    int stretch;
  };
  int want(const Entry& e) const;
  // The widths of shown[from, to) on one line of the given width.
  std::vector<int> share(const std::vector<const Entry*>& shown, const std::vector<int>& wants, size_t from, size_t to,
                         int width) const;
  // Lays the items out in rect; moves them only when apply is true. Returns the height used.
  int arrange(const QRect& rect, bool apply) const;
  std::vector<Entry> items_;
  int spacing_;
};
