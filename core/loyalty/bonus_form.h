#pragma once
// What the bonus rule editor saves: the completed rule map built from its
// working copy and the texts of its fields, and the checks that keep a rule
// the engine cannot use from being saved. The saved map is the working copy
// with the title, hours and the kind's own keys laid over it: no key is ever
// removed, so a cleared date or scope stays in the map as null.

#include "core/base/json.h"

#include <QString>
#include <optional>
#include <vector>

// The texts of the editor's fields, as typed.
struct BonusFields {
  QString title;
  QString min;      // "minTotal"
  QString value;    // "value"
  QString pct;      // "pct"
  QString giftQty;  // "giftQty"
  QString buy;      // "buyQty"
  QString get;      // "getQty"
  QString trig;     // "triggerQty"
  QString minQty;   // "minQty"
  QString nth;      // "nth"
  QString hf;       // "hourFrom"
  QString ht;       // "hourTo"
};

struct BonusSaved {
  Json rule;                     // the completed map (also when a check failed)
  std::optional<QString> error;  // the message of the last failing check
};

class BonusForm {
 public:
  static constexpr int kWeekDays = 7;

  // A field's number: "," as the point, spaces ignored; 0 when it does not read.
  static double n(const QString& text);
  // The field text of a stored number: empty for 0 and for what is not a number.
  static QString c(const Json& value);
  // The fields as the editor first shows them for a rule.
  static BonusFields fieldsOf(const Json& rule);
  static BonusSaved save(const Json& r, const BonusFields& f);

  // An hour text as stored ("9:30" gives "09:30"); none when empty or not
  // one or two digits, a colon and two digits.
  static std::optional<QString> hour(const QString& text);

  // The rule's weekdays (1 = Monday); empty means every day.
  static std::vector<int> days(const Json& rule);
  // The weekday list after a chip was switched: all seven or none become [].
  static Json toggleDay(const Json& rule, int day, bool on);
};
