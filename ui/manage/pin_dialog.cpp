/*
 * Asks for a new PIN in a modal dialog and words the outcome of saving it. ask builds the dialog,
 * check decides whether the two entries are accepted, and the PIN comes back through a shared
 * optional that only the save action fills. saveMessage stands apart: it serves the caller, who
 * does the saving after ask returns.
 */
#include "ui/manage/pin_dialog.h"

#include "core/base/i18n.h"
#include "ui/kit/dialog.h"
#include "ui/kit/parts.h"
#include "ui/kit/pin_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>

namespace pin_dialog {

namespace {
constexpr int kContentWidth = 380;
// The card keeps 24 px on each side of its content.
constexpr int kCardWidth = kContentWidth + 48;
}  // namespace

// Length is tested first: 123 entered twice gets the length message, while 123456 and 123457 get
// the mismatch message.
std::optional<QString> check(const QString& first, const QString& second) {
  if (first.size() != kDigits) return i18n::t(QStringLiteral("Нужно ровно 6 цифр"));
  if (first != second) return i18n::t(QStringLiteral("ПИН-коды не совпадают"));
  return std::nullopt;
}

std::optional<QString> saveMessage(const std::optional<QString>& code) {
  if (!code) return std::nullopt;
  if (*code == QLatin1String("offline")) return i18n::t(QStringLiteral("Нет связи — ПИН можно задать, когда касса в сети"));
  if (*code == QLatin1String("owner_only")) return i18n::t(QStringLiteral("Это может только владелец"));
  if (*code == QLatin1String("not_ready"))
    return i18n::t(QStringLiteral("ПИН настроек заработает после обновления сервера Tarvell"));
  // Any code not listed above ends here, so a new one still gives a message.
  return i18n::t(QStringLiteral("Не удалось сохранить ПИН"));
}

QCoro::Task<std::optional<QString>> ask(QWidget* context) {
  // Shared with the save action, so it can be read after exec, whatever has become of the dialog.
  auto answer = std::make_shared<std::optional<QString>>();
  auto* d = new Dialog(i18n::t(QStringLiteral("ПИН-код настроек")), kCardWidth);
  d->setObjectName(QStringLiteral("pinDialog"));
  auto* intro = new Label(i18n::t(QStringLiteral("Его будут спрашивать при входе в «Настройки» на кассах этого магазина.")),
                          15, 400, Tone::Secondary, d->card());
  intro->setWrap(true);
  d->body()->addWidget(intro);
  d->body()->addSpacing(14);
  auto* first = new PinField(kDigits, i18n::t(QStringLiteral("Новый ПИН — 6 цифр")), d->card());
  first->setObjectName(QStringLiteral("pinFirst"));
  d->body()->addWidget(first);
  d->body()->addSpacing(10);
  auto* second = new PinField(kDigits, i18n::t(QStringLiteral("Ещё раз")), d->card());
  second->setObjectName(QStringLiteral("pinSecond"));
  d->body()->addWidget(second);
  auto* error = new Label(QString(), 14, 600, Tone::Danger, d->card());
  error->setObjectName(QStringLiteral("pinError"));
  error->setColor(st::c(st::kDanger));
  error->setWrap(true);
  error->hide();
  d->body()->addSpacing(10);
  d->body()->addWidget(error);

  // Runs for the button and for Enter in the second field. A refused pair leaves the dialog open
  // with the reason shown and both entries kept. The answer is stored before finish, so ask finds
  // it when it resumes.
  auto save = [d, first, second, error, answer] {
    if (auto why = check(first->text(), second->text())) {
      error->setText(*why);
      error->show();
      return;
    }
    *answer = first->text();
    d->finish();
  };
  QObject::connect(second, &QLineEdit::returnPressed, d, save);
  auto* cancel = new Button(i18n::t(QStringLiteral("Отмена")), Button::Kind::Outlined, [d] { d->finish(); }, d->card());
  cancel->setObjectName(QStringLiteral("pinCancel"));
  auto* ok = new Button(i18n::t(QStringLiteral("Сохранить")), Button::Kind::Filled, save, d->card());
  ok->setObjectName(QStringLiteral("pinSave"));
  d->buttons()->addWidget(cancel);
  d->buttons()->addWidget(ok);
  d->setFocusTarget(first);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

}  // namespace pin_dialog
