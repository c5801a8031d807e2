#pragma once
// Variations of a product in two levels: groups (values of the first option,
// a colour) holding value rows (values of the second option, a size), each
// row with its own price and stock. The model is plain text as typed; the
// product form owns it, the editor widget shows and edits it, and the two
// save steps turn it back into stored variations.

#include "core/base/json.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class FormField;
class QVBoxLayout;

namespace variations {

// One value row.
struct Row {
  QString value, price, stock;
  QString id;                   // the variation this row saves under
  std::optional<Json> stored;   // the stored variation it was loaded from

  static Row empty(const QString& value = {});
  static Row from(const Json& text, const Json& variation);
  bool isEmpty() const;
};

// One group of rows.
struct Group {
  QString name;
  std::vector<Row> values;
  Json photo;  // inherited from the stored variations; null when none

  static Group empty();
  // The groups of stored variations, in their stored order.
  static std::vector<Group> load(const std::vector<Json>& stored);
  bool isEmpty() const;
};

struct Model {
  QString axis1, axis2;
  std::vector<Group> groups;
};

// A stored number as the fields show it ("" for none).
QString numberText(const Json& value);
// A typed number: blanks removed, "," read as "."; none when empty or not a number.
std::optional<double> readNumber(const QString& text);

struct Preset {
  const char* title;
  std::vector<const char*> values;
  bool translate = false;  // the values are words of the interface
};
const std::vector<Preset>& presets();
// Drops the empty groups, then appends the preset's group (translated title).
void addPreset(Model& model, const Preset& preset);

// The variations the model saves, in group then row order. Each entry starts
// from the variation as stored now (current: the stored product, or null),
// so keys no field edits keep their latest values; a value equal to what is
// stored keeps its stored form.
std::vector<Json> collect(const Model& model, bool track, const Json* current);

struct StockSet {
  QString id;
  double qty = 0;
};
// Gives each collected entry of a stored variation with stock the stock as
// stored now, and returns the stocks the user changed since opening (none
// without the stock right). Entries without stored stock keep what was typed.
std::vector<StockSet> reconcile(std::vector<Json>& collected, const Json& current, const Json& opened,
                                bool stockRight);

}  // namespace variations

// The editor view over a model the caller keeps.
class VariationEditor : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    bool track = true;
    QString unit;
    bool isNew = true;
    bool canEditPrices = true;
    bool canManageStock = true;
  };
  VariationEditor(variations::Model* model, Options options, QWidget* parent = nullptr);
  void setTrack(bool track);
  void setUnit(const QString& unit);
  // Lays the groups out again from the model.
  void rebuild();

 private:
  QWidget* groupCard(size_t g);
  // Group and value captions follow the axis names as they are typed.
  void recaption();
  variations::Model* model_;
  Options o_;
  QVBoxLayout* groups_ = nullptr;
  std::vector<QPointer<FormField>> groupNames_, values_;
};
