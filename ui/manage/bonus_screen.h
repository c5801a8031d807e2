#pragma once
// The Bonuses section: the shop's loyalty rules as cards that tell whether
// each applies now. Owners start rules from templates, edit, switch and
// delete them; staff see the same cards read-only. Every change is kept on
// this till at once and then sent to the server; the screen says how that went.

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ColumnGrid;

struct BonusTemplate {
  QString title;
  QString description;
  Json preset;
};

class BonusesScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwoCardColumnsFrom = 1100;
  static constexpr int kCardGap = 14;
  static constexpr int kTileGap = 12;
  static constexpr int kTileHeight = 118;
  static constexpr int kPickerWidth = 760;

  // The editor the screen opens, replaceable so that tests can answer it.
  std::function<QCoro::Task<std::optional<Json>>(QWidget*, Json)> editor;

  explicit BonusesScreen(QWidget* parent = nullptr);

  static std::vector<BonusTemplate> templates();
  static char32_t kindIcon(const QString& kind);
  static char32_t ruleIcon(const Json& rule);
  // Template tiles in 4, 2 or 1 columns by the width.
  static int templateColumns(int width);
  ColumnGrid* templateGrid(std::function<void(Json)> onPick);
  bool canEdit() const;

  QCoro::Task<void> _load();
  // Whether the load on opening has answered (its rebuild follows on the
  // next turn of the loop).
  bool loaded() const { return loaded_; }
  QCoro::Task<void> _pickTemplate();
  QCoro::Task<void> _edit(Json rule);
  QCoro::Task<void> _toggle(Json rule, bool on);
  QCoro::Task<void> _delete(Json rule);
  void _toastSaved(const std::optional<QString>& result);

  void rebuild();

 private:
  void onApp();
  QWidget* card(const Json& rule, const QDateTime& now);

  QWidget* content_ = nullptr;
  bool loaded_ = false;
  bool rebuildPending_ = false;
};
