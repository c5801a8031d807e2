#pragma once
// The owner's promo codes: the list (placed by the settings screen under its
// heading, with its own "Новый промокод" action opening the editor) and the
// create-or-edit dialog. Codes live on the server: every change is sent at
// once, and the till's copy is fetched again after each accepted one.

#include "core/base/json.h"

#include <QDate>
#include <functional>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace promo_codes {

inline constexpr int kCodeLength = 6;
inline constexpr const char* kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Six characters from the alphabet, each drawn from the secure random source.
QString genCode();

// What the editor holds when "Сохранить" is pressed.
struct Draft {
  QString code;
  QString kind = QStringLiteral("percent");
  QString value;
  QString minTotal;
  QString maxUses;
  std::optional<QDate> validUntil;
  bool active = true;
};

// The save body in the server's key order, or the message that keeps the
// dialog open (a limit it cannot read as a whole number).
struct Body {
  std::optional<Json> body;
  std::optional<QString> error;
};
Body saveBody(const Draft& draft);

// The list row's details: minimum, end date, uses and the off mark.
QString details(const Json& promo);

// The editor's text of a stored limit ("" when there is none): 10.0 shows as 10.
QString limitText(const Json& maxUses);

// Opens the editor over the window of context; completes when it closes.
// Without a promo it creates a new code.
QCoro::Task<void> editPromo(QWidget* context, std::optional<Json> promo = std::nullopt);

// The date picker the editor opens, replaceable so that tests can answer it.
using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(QWidget*, QDate, QDate, QDate)>;
DatePicker& datePicker();
void resetDatePicker();

}  // namespace promo_codes

// The list of the shop's codes in one panel. It does not follow the session's
// notifications: it shows the stored copy, then the server's once loaded, and
// again whenever an editor closes or the page holding it is built again.
class PromoList : public QWidget {
  Q_OBJECT

 public:
  explicit PromoList(QWidget* parent = nullptr);
  ~PromoList() override;

  const std::optional<QString>& loadResult() const { return loadResult_; }
  void rebuild();

  QCoro::Task<void> _load();

 private:
  QVBoxLayout* rows_ = nullptr;
  std::optional<QString> loadResult_;
};
